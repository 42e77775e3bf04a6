#pragma once

#include <memory>

// Numbers written by the C library (printf's "%g", strtod) follow the
// process's numeric locale. On a desktop set up in Russian, German or
// Turkish that locale writes a decimal comma, and a workbook library that
// prints its numbers so writes "0,7" into XML that every reader takes as
// broken. Our own code writes and reads numbers with to_chars/from_chars;
// these keep the libraries we hand numbers to on the same footing.

namespace orvanta {

// Puts the process's numeric locale back to "C". Called by both programs
// where they start, after the toolkit has taken the user's locale from the
// environment (Qt does on Linux); the rest of the user's locale (the
// character set of file names and the console) stays as it is.
void keep_numbers_in_c_locale() noexcept;

// While alive, numbers that the C library writes or reads on the calling
// thread follow the C locale, whatever the process's locale is or becomes
// meanwhile (a library or a dialog may call setlocale). Wraps every call of
// a library that formats numbers with the C library. Only the numeric
// category changes, and only on this thread; the destructor restores it.
class CNumbersOnThisThread {
public:
    CNumbersOnThisThread();
    ~CNumbersOnThisThread();
    CNumbersOnThisThread(const CNumbersOnThisThread&) = delete;
    CNumbersOnThisThread& operator=(const CNumbersOnThisThread&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

}  // namespace orvanta
