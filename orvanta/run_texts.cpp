#include "orvanta/run_texts.h"

#include <array>

namespace orvanta {

bool is_session_problem(std::string_view failure_text)
{
    // Plain, case-sensitive substring tests: "Файл сессии пустой" matches none.
    static constexpr std::array<std::string_view, 3> phrases{"Файл сессии не найден",
                                                             "Сессия устарела", "файл сессии"};
    for (const auto phrase : phrases) {
        if (failure_text.find(phrase) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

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

std::string bad_api_id_text(std::string_view api_id)
{
    return "API ID должен быть целым числом, а в настройках указано \"" + std::string(api_id) +
           "\"";
}

}  // namespace orvanta
