#pragma once

#include <istream>
#include <optional>
#include <string>

namespace loginkit {

// Reads a secret line; the console implementation turns echo off meanwhile.
class PasswordReader {
public:
    virtual ~PasswordReader() = default;
    // The line without its line end; nothing at end of input or when broken off.
    virtual std::optional<std::string> read_password(std::istream& in) = 0;
};

// The real console: echo off while a password is typed.
class ConsolePasswordReader : public PasswordReader {
public:
    std::optional<std::string> read_password(std::istream& in) override;
};

// UTF-8 output on the console and Ctrl+C turned into a flag, so that a
// question in progress ends cleanly instead of killing the process while
// TDLib holds its database open.
void prepare_console();

// True once Ctrl+C has been pressed.
bool interrupt_requested();

}  // namespace loginkit
