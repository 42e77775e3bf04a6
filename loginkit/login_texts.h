#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace loginkit {

// The tool's fixed lines.
inline constexpr std::string_view settings_missing_line =
    "Файл settings.json не найден. Сначала настройте API в основном приложении.";
inline constexpr std::string_view credentials_missing_line =
    "API ID и API Hash не настроены. Сначала настройте API в основном приложении.";
inline constexpr std::string_view opening_line_1 = "Создание сессии Telegram...";
inline constexpr std::string_view opening_line_2 =
    "Вам будет предложено ввести номер телефона и код подтверждения.";
inline constexpr std::string_view closing_line_1 =
    "\u2705 Сессия успешно создана и сохранена в telegram_session.txt";
inline constexpr std::string_view closing_line_2 = "Теперь можно использовать основное приложение.";

// Where the login code went, from TDLib's authenticationCodeInfo.
std::string code_destination_text(const nlohmann::json& code_info);

// The password question, with the account's hint when it has one.
std::string password_prompt(const std::string& hint);

}  // namespace loginkit
