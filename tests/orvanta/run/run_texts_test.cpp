// The help lines a failed run logs: chosen by the kind of session problem
// that the failure carries, never by its wording.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "orvanta/run/run_texts.h"

namespace orvanta {
namespace {

const std::vector<std::string>& to_loginkit = session_help_lines();
const std::vector<std::string> none;

TEST(RunTextsTest, EachSessionProblemGetsItsHelpLines)
{
    // The six lines that send the user to loginkit.
    ASSERT_EQ(to_loginkit.size(), 6u);
    EXPECT_EQ(to_loginkit.front(), "ПРОБЛЕМА С АВТОРИЗАЦИЕЙ");
    EXPECT_EQ(to_loginkit[2], "1. Запустите файл loginkit.exe");

    const struct {
        SessionProblem problem;
        const std::vector<std::string>& lines;
    } cases[] = {
        {SessionProblem::missing, to_loginkit},    {SessionProblem::empty, none},
        {SessionProblem::unreadable, to_loginkit}, {SessionProblem::damaged, to_loginkit},
        {SessionProblem::signed_out, to_loginkit},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(static_cast<int>(expected.problem));
        EXPECT_EQ(session_help_lines(expected.problem), expected.lines);
        // The kind decides, whatever the words.
        EXPECT_EQ(help_lines_for(SessionUnavailable(expected.problem, "Файл сессии пустой.")),
                  expected.lines);
        EXPECT_EQ(help_lines_for(SessionUnavailable(expected.problem)), expected.lines);
    }
}

TEST(RunTextsTest, OtherFailuresGetNoneWhateverTheyName)
{
    for (const char* text :
         {"Файл сессии не найден.", "Сессия устарела или недействительна.",
          "Не удалось открыть файл сессии «telegram_session.txt»: Permission denied",
          "Ошибка при получении сообщений: CHANNEL_PRIVATE"}) {
        EXPECT_EQ(help_lines_for(std::runtime_error(text)), none) << text;
    }
}

}  // namespace
}  // namespace orvanta
