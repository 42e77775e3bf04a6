#pragma once

// The Windows console as streams of UTF-8 text. The console's own code page
// is left alone: text crosses into and out of the console through the wide
// console API, so Russian shows and is read correctly whatever the code page
// and font of the user's console. Used only when the standard handle is a
// console; a pipe or a file gets the UTF-8 bytes as they are.

#include <optional>
#include <streambuf>
#include <string>

#include "core/platform/windows/windows_text.h"

namespace loginkit {

// Writes UTF-8 to a console with WriteConsoleW. Text is passed on when the
// stream is flushed (or the buffer is full), a character split between two
// writes is held back until it is complete.
class ConsoleOutputBuffer : public std::streambuf {
public:
    explicit ConsoleOutputBuffer(HANDLE console) : console_(console) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    bool write_complete_characters();

    HANDLE console_;
    std::string pending_;
};

// Reads a console line by line with ReadConsoleW and hands it on as UTF-8
// ending in "\n". A line that starts with Ctrl+Z ends the input, as in the
// C runtime. Every line read is wiped when the next one comes: it may hold a
// phone number or a code.
class ConsoleInputBuffer : public std::streambuf {
public:
    explicit ConsoleInputBuffer(HANDLE console) : console_(console) {}
    ~ConsoleInputBuffer() override;
    ConsoleInputBuffer(const ConsoleInputBuffer&) = delete;
    ConsoleInputBuffer& operator=(const ConsoleInputBuffer&) = delete;

    // The next line without its line end, read with echo off (the rest of a
    // line read earlier, when there is one); nothing at end of input or when
    // the read is broken off.
    std::optional<std::string> read_line_quietly();

protected:
    int_type underflow() override;

private:
    // One line with its "\n", or nothing; echo as the caller says.
    std::optional<std::string> read_line(bool echo);
    void wipe_line();

    HANDLE console_;
    std::string line_;
};

}  // namespace loginkit
