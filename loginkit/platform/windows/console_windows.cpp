/*
 * Connects std::cin and std::cout to the Windows console through wide-character calls, and turns
 * Ctrl+C into a flag. prepare_console installs the stream buffers and the handler; from then on
 * ordinary stream calls end in ConsoleOutputBuffer and ConsoleInputBuffer. read_password finds the
 * input buffer behind the stream and asks it for a line without echo, or reads the stream normally
 * when input is a pipe or file. The handler and the reading code share just the interrupt flag,
 * which stays set once raised.
 */
#include "loginkit/platform/windows/console_windows.h"

#include <atomic>
#include <iostream>
#include <string_view>

#include "core/secret_memory.h"
#include "core/utf8.h"
#include "loginkit/console.h"

namespace loginkit {

namespace {

// Atomic because Windows runs the control handler on a thread of its own while the main thread
// reads the flag.
std::atomic<bool> interrupted{false};

BOOL WINAPI on_console_event(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interrupted.store(true);
        return TRUE;  // handled: the pending console read ends, the tool closes TDLib itself
    }
    // Other events, such as closing the window, go on to the next handler, by default the one that
    // ends the process.
    return FALSE;
}

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    // GetConsoleMode fails for pipes and files, which makes it the test for a real console.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void wipe_wide(std::wstring& text)
{
    // SecureZeroMemory is not optimised away, as a plain fill before clear could be. It must come
    // first, since clear sets the size to zero.
    SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

// The console's input mode for one read, restored when the read ends.
class InputMode {
public:
    InputMode(HANDLE console, bool echo) : console_(console)
    {
        saved_ = GetConsoleMode(console_, &mode_);
        // Processed input makes Ctrl+C reach the handler instead of arriving as a character; line
        // input makes a read wait for Enter.
        DWORD mode = (mode_ | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT);
        mode = echo ? mode | ENABLE_ECHO_INPUT : mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
        SetConsoleMode(console_, mode);
    }
    InputMode(const InputMode&) = delete;
    InputMode& operator=(const InputMode&) = delete;
    ~InputMode()
    {
        if (saved_) {
            SetConsoleMode(console_, mode_);
        }
    }

private:
    HANDLE console_;
    DWORD mode_ = 0;
    BOOL saved_ = FALSE;
};

// std::cout and std::cin on the console for the life of the process; the
// streams get their own buffers back before they are flushed at exit.
class ConsoleStreams {
public:
    void attach()
    {
        const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
        // The second condition keeps a repeated call from saving our own buffer as the original
        // one.
        if (is_console(output) && !output_) {
            output_.emplace(output);
            // Text already waiting in the old buffer goes out first, so it keeps its place before
            // later output.
            std::cout.flush();
            saved_output_ = std::cout.rdbuf(&*output_);
        }
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        if (is_console(input) && !input_) {
            input_.emplace(input);
            saved_input_ = std::cin.rdbuf(&*input_);
        }
    }
    ConsoleStreams() = default;
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;
    ~ConsoleStreams()
    {
        if (output_) {
            // Flushed while our buffer is still attached; afterwards its pending text would be
            // lost. The old buffers must be back before the members are destroyed, or the streams
            // would point at dead objects.
            std::cout.flush();
            std::cout.rdbuf(saved_output_);
        }
        if (input_) {
            std::cin.rdbuf(saved_input_);
        }
    }

private:
    std::optional<ConsoleOutputBuffer> output_;
    std::optional<ConsoleInputBuffer> input_;
    std::streambuf* saved_output_ = nullptr;
    std::streambuf* saved_input_ = nullptr;
};

}  // namespace

// No put area is set, so single characters arrive here one by one. An eof argument carries no
// character and is answered with success.
ConsoleOutputBuffer::int_type ConsoleOutputBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    pending_ += traits_type::to_char_type(c);
    if (pending_.size() >= 4096 && !write_complete_characters()) {
        return traits_type::eof();
    }
    return c;
}

std::streamsize ConsoleOutputBuffer::xsputn(const char* text, std::streamsize count)
{
    pending_.append(text, static_cast<std::size_t>(count));
    if (pending_.size() >= 4096 && !write_complete_characters()) {
        return 0;
    }
    return count;
}

int ConsoleOutputBuffer::sync()
{
    return write_complete_characters() ? 0 : -1;
}

bool ConsoleOutputBuffer::write_complete_characters()
{
    // Only whole characters are converted. If the text ends with D0, the first byte of "Д" (D0
    // 94), that byte stays in pending_ until 94 arrives.
    const std::size_t complete = orvanta::utf8_complete_length(pending_);
    const std::wstring wide =
        orvanta::wide_from_utf8(std::string_view(pending_).substr(0, complete));
    // Removed before writing, so text from a failed write is dropped and not printed again at the
    // next flush.
    pending_.erase(0, complete);
    std::wstring_view rest(wide);
    // WriteConsoleW may take just part of the text, so the loop goes on with the remainder.
    while (!rest.empty()) {
        DWORD written = 0;
        if (!WriteConsoleW(console_, rest.data(), static_cast<DWORD>(rest.size()), &written,
                           nullptr) ||
            written == 0) {
            return false;
        }
        rest.remove_prefix(written);
    }
    return true;
}

ConsoleInputBuffer::~ConsoleInputBuffer()
{
    wipe_line();
}

void ConsoleInputBuffer::wipe_line()
{
    orvanta::wipe(line_);
    // Drops the get area too, since its pointers refer to the line just wiped.
    setg(nullptr, nullptr, nullptr);
}

std::optional<std::string> ConsoleInputBuffer::read_line(bool echo)
{
    const InputMode mode(console_, echo);
    std::wstring line;
    wchar_t chunk[256];
    bool complete = false;
    // Longer lines take several rounds: 300 characters plus CR LF are 302 units, read as 256 and
    // then 46.
    while (!complete && !interrupted.load()) {
        DWORD count = 0;
        if (!ReadConsoleW(console_, chunk, 256, &count, nullptr) || count == 0) {
            break;  // the console is gone, or Ctrl+C broke the read off
        }
        std::wstring_view got(chunk, count);
        const auto end = got.find(L'\n');
        complete = end != std::wstring_view::npos;
        line.append(got.substr(0, complete ? end : got.size()));
    }
    SecureZeroMemory(chunk, sizeof chunk);
    if (!line.empty() && line.back() == L'\r') {
        line.pop_back();
    }
    // An unfinished line is discarded, not returned in part.
    if (!complete || interrupted.load() || (!line.empty() && line.front() == L'\x1a')) {
        wipe_wide(line);
        return std::nullopt;
    }
    std::string text = orvanta::utf8_from_wide(line);
    wipe_wide(line);
    // Gives std::getline its delimiter and guarantees at least one character even for an empty
    // line, which underflow relies on when it reads *gptr().
    text += '\n';
    return text;
}

ConsoleInputBuffer::int_type ConsoleInputBuffer::underflow()
{
    if (gptr() != nullptr && gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    // The previous line is used up here, so it is wiped before the console waits for the next one.
    wipe_line();
    std::optional<std::string> line = read_line(true);
    if (!line) {
        return traits_type::eof();
    }
    line_ = std::move(*line);
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(*gptr());
}

std::optional<std::string> ConsoleInputBuffer::read_line_quietly()
{
    std::string text;
    // Characters left from an earlier read are used first. After a normal getline the "\n" is
    // consumed too, so this branch is skipped and a fresh line is read without echo.
    if (gptr() != nullptr && gptr() < egptr()) {
        text.assign(gptr(), egptr());
        wipe_line();
    } else {
        std::optional<std::string> line = read_line(false);
        if (!line) {
            return std::nullopt;
        }
        text = std::move(*line);
        // The line end typed was not shown either.
        std::cout << '\n' << std::flush;
    }
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::optional<std::string> ConsolePasswordReader::read_password(std::istream& in)
{
    std::cout.flush();
    // The cast succeeds only if attach put our buffer on this stream; other input takes the
    // getline path, where echo plays no part.
    if (auto* console = dynamic_cast<ConsoleInputBuffer*>(in.rdbuf())) {
        std::optional<std::string> line = console->read_line_quietly();
        if (!line || interrupted.load()) {
            return std::nullopt;
        }
        return line;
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
    // Static, so the buffers live until the process exits and the streams stay usable after this
    // function returns.
    static ConsoleStreams streams;
    streams.attach();
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

bool interrupt_requested()
{
    return interrupted.load();
}

}  // namespace loginkit
