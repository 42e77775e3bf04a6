#include "orvanta/run/run_texts.h"

namespace orvanta {

namespace {

const std::vector<std::string> no_lines;

}  // namespace

const std::vector<std::string>& session_help_lines()
{
    static const std::vector<std::string> lines{
        "ПРОБЛЕМА С АВТОРИЗАЦИЕЙ",
        "Решение:",
        "1. Запустите файл loginkit.exe",
        "2. Введите номер телефона (формат +79XXXXXXXXX) и нажмите Enter",
        "3. В Telegram будет прислан код, который необходимо ввести",
        "4. После успешной авторизации можно повторно запустить парсинг",
    };
    return lines;
}

const std::vector<std::string>& session_help_lines(SessionProblem problem)
{
    switch (problem) {
        case SessionProblem::missing:
        case SessionProblem::unreadable:
        case SessionProblem::damaged:
        case SessionProblem::signed_out:
            return session_help_lines();
        case SessionProblem::empty:
            break;
    }
    return no_lines;
}

const std::vector<std::string>& help_lines_for(const std::exception& failure)
{
    if (const auto* unavailable = dynamic_cast<const SessionUnavailable*>(&failure)) {
        return session_help_lines(unavailable->problem());
    }
    return no_lines;
}

std::string local_minute_text(std::int64_t unix_seconds, const TimeZone& zone)
{
    const std::int64_t local = unix_seconds + zone.offset_at(unix_seconds);
    const std::int64_t second_of_day = ((local % 86400) + 86400) % 86400;
    const auto two_digits = [](std::int64_t value) {
        return std::string(1, static_cast<char>('0' + value / 10)) +
               static_cast<char>('0' + value % 10);
    };
    return day_text(local_day_of(unix_seconds, zone)) + " " + two_digits(second_of_day / 3600) +
           ":" + two_digits(second_of_day / 60 % 60);
}

std::string bad_api_id_text(std::string_view api_id)
{
    return "API ID должен быть целым числом, а в настройках указано \"" + std::string(api_id) +
           "\"";
}

}  // namespace orvanta
