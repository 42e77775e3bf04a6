#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <atomic>
#include <iostream>
#include <string>

#include "loginkit/console.h"

namespace loginkit {

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI on_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interrupted.store(true);
        return TRUE;  // handled: the pending console read ends, the tool closes TDLib itself
    }
    return FALSE;
}

std::string to_utf8(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

// Reads one line from the console in UTF-16 with echo off, so that a
// password in any script arrives intact and unseen.
std::optional<std::string> read_console_line_quietly(HANDLE input)
{
    DWORD saved_mode = 0;
    GetConsoleMode(input, &saved_mode);
    SetConsoleMode(input, (saved_mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) |
                              ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
    std::wstring line;
    bool complete = false;
    wchar_t buffer[256];
    DWORD count = 0;
    while (!interrupted.load() && ReadConsoleW(input, buffer, 256, &count, nullptr) && count > 0) {
        std::wstring chunk(buffer, count);
        const auto end = chunk.find_first_of(L"\r\n");
        if (end != std::wstring::npos) {
            line += chunk.substr(0, end);
            complete = true;
            break;
        }
        line += chunk;
    }
    SetConsoleMode(input, saved_mode);
    std::cout << '\n';
    SecureZeroMemory(buffer, sizeof buffer);
    if (!complete || interrupted.load()) {
        SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
        return std::nullopt;
    }
    std::string result = to_utf8(line);
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    return result;
}

}  // namespace

std::optional<std::string> ConsolePasswordReader::read_password(std::istream& in)
{
    std::cout.flush();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (&in == &std::cin && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &mode)) {
        return read_console_line_quietly(input);
    }
    std::string line;
    if (!std::getline(in, line) || interrupted.load()) {
        return std::nullopt;
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

void prepare_console()
{
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupt_requested()
{
    return interrupted.load();
}

}  // namespace loginkit
