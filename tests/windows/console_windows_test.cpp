// loginkit's console on Windows: UTF-8 text shown through the wide console
// API whatever the console's code page, lines read back as UTF-8, and the
// password read without echo. Runs against a real console: the test's own,
// or under wine the one that script(1) lends it.

#include <gtest/gtest.h>

#include <istream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "loginkit/console.h"
#include "loginkit/platform/windows/console_windows.h"
#include "windows/windows_test_support.h"

namespace loginkit {
namespace {

using orvanta::wide_from_utf8;
using orvanta::windows_testing::Handle;

HANDLE open_console(const wchar_t* name)
{
    return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        input_.reset(open_console(L"CONIN$"));
        if (!input_.valid() && AllocConsole()) {
            input_.reset(open_console(L"CONIN$"));
        }
        active_.reset(open_console(L"CONOUT$"));
        ASSERT_TRUE(input_.valid() && active_.valid())
            << "no console: run the test from a console (under wine, through script(1))";
        // A screen of our own, so the test neither shows on nor reads the user's.
        screen_.reset(CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                CONSOLE_TEXTMODE_BUFFER, nullptr));
        ASSERT_TRUE(screen_.valid());
        ASSERT_TRUE(SetConsoleActiveScreenBuffer(screen_.get()));
        FlushConsoleInputBuffer(input_.get());
    }

    void TearDown() override
    {
        if (active_.valid()) {
            SetConsoleActiveScreenBuffer(active_.get());
        }
    }

    // The screen's row, without the spaces that fill it up.
    std::wstring row(SHORT y)
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(screen_.get(), &info);
        std::wstring text(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD got = 0;
        ReadConsoleOutputCharacterW(screen_.get(), text.data(), static_cast<DWORD>(text.size()),
                                    COORD{0, y}, &got);
        text.resize(got);
        while (!text.empty() && text.back() == L' ') {
            text.pop_back();
        }
        return text;
    }

    // Keys as typed on the keyboard, each line ended with Enter.
    void type(const std::wstring& keys)
    {
        std::vector<INPUT_RECORD> records;
        for (const wchar_t key : keys) {
            for (const BOOL down : {TRUE, FALSE}) {
                INPUT_RECORD record{};
                record.EventType = KEY_EVENT;
                record.Event.KeyEvent.bKeyDown = down;
                record.Event.KeyEvent.wRepeatCount = 1;
                record.Event.KeyEvent.uChar.UnicodeChar = key;
                record.Event.KeyEvent.wVirtualKeyCode = key == L'\r' ? VK_RETURN : 0;
                records.push_back(record);
            }
        }
        DWORD written = 0;
        ASSERT_TRUE(WriteConsoleInputW(input_.get(), records.data(),
                                       static_cast<DWORD>(records.size()), &written));
        ASSERT_EQ(written, records.size());
    }

    Handle input_;
    Handle active_;
    Handle screen_;
};

TEST_F(ConsoleTest, RussianTextShowsAsWrittenEvenWhenItsBytesArriveOneByOne)
{
    ConsoleOutputBuffer buffer(screen_.get());
    std::ostream out(&buffer);
    const std::string first = "Создание сессии Telegram... ёЁ — «да»";
    for (const char byte : first) {
        out.put(byte);
        out.flush();  // every flush ends inside a character but the last
    }
    out << "\nКод подтверждения: " << 24680 << std::flush;
    EXPECT_EQ(row(0), wide_from_utf8(first));
    EXPECT_EQ(row(1), L"Код подтверждения: 24680");
}

TEST_F(ConsoleTest, LinesAreReadAsUtf8AndThePasswordIsNotShown)
{
    ConsoleInputBuffer buffer(input_.get());
    std::istream in(&buffer);
    type(L"+7 999 000-00-00\rПетров Иван\rs3cret пароль\r");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "+7 999 000-00-00");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "Петров Иван");
    ConsolePasswordReader passwords;
    EXPECT_EQ(passwords.read_password(in), std::optional<std::string>("s3cret пароль"));

    // What was typed with echo on shows; the password does not.
    std::wstring screen;
    for (SHORT y = 0; y < 5; ++y) {
        screen += row(y) + L"\n";
    }
    EXPECT_NE(screen.find(L"+7 999 000-00-00"), std::wstring::npos)
        << orvanta::utf8_from_wide(screen);
    EXPECT_NE(screen.find(L"Петров Иван"), std::wstring::npos) << orvanta::utf8_from_wide(screen);
    EXPECT_EQ(screen.find(L"s3cret"), std::wstring::npos) << orvanta::utf8_from_wide(screen);
    EXPECT_EQ(screen.find(L"пароль"), std::wstring::npos) << orvanta::utf8_from_wide(screen);

    // Echo is back on for the next question.
    DWORD mode = 0;
    GetConsoleMode(input_.get(), &mode);
    EXPECT_NE(mode & ENABLE_ECHO_INPUT, 0u);
}

TEST_F(ConsoleTest, CtrlZAtTheStartOfALineEndsTheInput)
{
    ConsoleInputBuffer buffer(input_.get());
    std::istream in(&buffer);
    type(L"12345\r\x1a\r");
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "12345");
    EXPECT_FALSE(std::getline(in, line));

    type(L"\x1a\r");
    ConsoleInputBuffer quiet_buffer(input_.get());
    std::istream quiet(&quiet_buffer);
    EXPECT_EQ(ConsolePasswordReader().read_password(quiet), std::nullopt);
}

// Off the console (a pipe, a file) a line comes as it is, without "\r".
TEST(ConsolePasswordReaderOffTheConsole, ReadsTheLineOfAnyStream)
{
    std::istringstream in("пароль с пробелом\r\nnext\n");
    ConsolePasswordReader passwords;
    EXPECT_EQ(passwords.read_password(in), std::optional<std::string>("пароль с пробелом"));
    EXPECT_EQ(passwords.read_password(in), std::optional<std::string>("next"));
    EXPECT_EQ(passwords.read_password(in), std::nullopt);
}

}  // namespace
}  // namespace loginkit
