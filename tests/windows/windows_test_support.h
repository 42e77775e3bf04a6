#pragma once

// Helpers of the Windows tests: scratch folders whose names hold Cyrillic
// letters and spaces (so every test walks such a path), whole-file reads,
// the test program's own folder, and child processes with piped input and
// output.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/path_text.h"
#include "core/platform/windows/windows_text.h"
#include "support/scratch_folder.h"

namespace orvanta::windows_testing {

// A scratch folder "орванта тест <random>" under the user's Temp, so every
// test walks such a path; names joined to it are UTF-8.
class ScratchFolder : public testing::ScratchFolder {
public:
    ScratchFolder()
        : testing::ScratchFolder(std::filesystem::temp_directory_path(), u8"орванта тест ")
    {
    }

    std::filesystem::path operator/(std::string_view utf8_name) const
    {
        return path() / path_from_text(utf8_name);
    }
};

inline std::string read_bytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) {
        throw std::runtime_error("cannot write " + path_text(file));
    }
}

// The names in a folder as UTF-8, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(path_text(entry.path().filename()));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The folder of the running test program (bin/ of the build).
inline std::filesystem::path program_folder()
{
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length < name.size()) {
            name.resize(length);
            return std::filesystem::path(name).parent_path();
        }
        name.resize(name.size() * 2);
    }
}

class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    void reset(HANDLE handle = nullptr)
    {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
        handle_ = handle;
    }
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

// A program started with its standard input and output on pipes, in a
// working folder of our choice, with one more environment variable.
class ChildProcess {
public:
    ChildProcess(const std::filesystem::path& program, const std::filesystem::path& folder,
                 const std::wstring& extra_environment = {})
    {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE child_in = nullptr;
        HANDLE child_out = nullptr;
        HANDLE our_in = nullptr;
        HANDLE our_out = nullptr;
        if (!CreatePipe(&child_in, &our_in, &inheritable, 0) ||
            !CreatePipe(&our_out, &child_out, &inheritable, 0)) {
            throw std::runtime_error("CreatePipe failed");
        }
        input_.reset(our_in);
        output_.reset(our_out);
        const Handle child_in_closer(child_in);
        const Handle child_out_closer(child_out);
        SetHandleInformation(our_in, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(our_out, HANDLE_FLAG_INHERIT, 0);

        std::wstring environment = environment_with(extra_environment);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = child_in;
        startup.hStdOutput = child_out;
        startup.hStdError = child_out;
        std::wstring command_line = L"\"" + program.native() + L"\"";
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                            folder.c_str(), &startup, &process)) {
            throw std::runtime_error("CreateProcessW failed: " +
                                     windows_error_text(GetLastError()));
        }
        process_.reset(process.hProcess);
        CloseHandle(process.hThread);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // A child that a failed test left running is ended with it.
    ~ChildProcess()
    {
        if (!wait(0)) {
            kill();
            wait(10000);
        }
    }

    void send(const std::string& bytes)
    {
        DWORD written = 0;
        if (!bytes.empty()) {
            WriteFile(input_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                      nullptr);
        }
    }

    // Closes the child's input, so it sees its end.
    void close_input() { input_.reset(); }

    void send_and_close(const std::string& bytes)
    {
        send(bytes);
        close_input();
    }

    // One line of output without its line end ("\r\n" from the C runtime's
    // text mode); empty when the output ended.
    std::string read_line()
    {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(output_.get(), &c, 1, &got, nullptr) && got == 1 && c != '\n') {
            line += c;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }

    // Everything the child wrote until it closed its output.
    std::string read_all_output()
    {
        std::string bytes;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(output_.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            bytes.append(buffer, got);
        }
        return bytes;
    }

    // The exit code, or nothing when the child is still running after limit.
    std::optional<DWORD> wait(DWORD limit_ms)
    {
        if (WaitForSingleObject(process_.get(), limit_ms) != WAIT_OBJECT_0) {
            return std::nullopt;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_.get(), &code);
        return code;
    }

    void kill() { TerminateProcess(process_.get(), 99); }

private:
    static std::wstring environment_with(const std::wstring& extra)
    {
        std::wstring block;
        wchar_t* current = GetEnvironmentStringsW();
        for (const wchar_t* entry = current; *entry != L'\0'; entry += wcslen(entry) + 1) {
            block.append(entry).push_back(L'\0');
        }
        FreeEnvironmentStringsW(current);
        if (!extra.empty()) {
            block.append(extra).push_back(L'\0');
        }
        block.push_back(L'\0');
        return block;
    }

    Handle input_;
    Handle output_;
    Handle process_;
};

}  // namespace orvanta::windows_testing
