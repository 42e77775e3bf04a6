#pragma once

// The C library's locale for the length of a test, as a desktop set up in
// another language gives it to a Qt program (Qt takes it from the
// environment where it starts); the locale before it comes back at the end.

#include <clocale>
#include <string>

namespace orvanta::testing {

class ProcessLocale {
public:
    explicit ProcessLocale(const char* name)
        : previous_(std::setlocale(LC_ALL, nullptr)), taken_(std::setlocale(LC_ALL, name) != nullptr)
    {
    }
    ~ProcessLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
    ProcessLocale(const ProcessLocale&) = delete;
    ProcessLocale& operator=(const ProcessLocale&) = delete;

    // False when the machine lacks the locale (scripts/install_deps.sh
    // --with-tests makes the ones the tests use).
    bool taken() const { return taken_; }

private:
    std::string previous_;
    bool taken_;
};

}  // namespace orvanta::testing
