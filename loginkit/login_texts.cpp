/*
 * Turns the details TDLib gives about a login code or a password into the Russian lines shown to
 * the user. code_destination_text picks a sentence by the kind of delivery and fills it through
 * small field readers, which yield an empty string for a missing or mistyped field. No state is
 * kept, so the results depend on the arguments alone.
 */
#include "loginkit/login_texts.h"

namespace loginkit {

namespace {

// A null or a value of another type reads like a missing key, so the callers need no checks of
// their own.
std::string text_field(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Accepts the number as an integer or as a string; other types, fractions included, give an empty
// string.
std::string number_field(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        return {};
    }
    if (found->is_number_integer()) {
        return std::to_string(found->get<long long>());
    }
    return found->is_string() ? found->get<std::string>() : std::string();
}

// Adds the digit count, when known, and the closing full stop, so callers pass the sentence
// without one. Length 5 adds " (цифр в коде: 5)."; a missing length or 0 adds just ".".
std::string with_length(std::string text, const nlohmann::json& type)
{
    const std::string length = number_field(type, "length");
    if (!length.empty() && length != "0") {
        text += " (цифр в коде: " + length + ")";
    }
    return text + ".";
}

}  // namespace

std::string code_destination_text(const nlohmann::json& code_info)
{
    // Without a usable "type" an empty object stands in. Its kind is then empty, no branch matches
    // and the general sentence at the end is returned.
    const nlohmann::json type = code_info.is_object() && code_info.contains("type")
                                    ? code_info.at("type")
                                    : nlohmann::json::object();
    const std::string kind = text_field(type, "@type");
    if (kind == "authenticationCodeTypeTelegramMessage") {
        return with_length(
            "Код отправлен в Telegram — откройте приложение Telegram, где вы уже вошли в аккаунт",
            type);
    }
    if (kind == "authenticationCodeTypeSms") {
        return with_length("Код отправлен в SMS на ваш номер", type);
    }
    if (kind == "authenticationCodeTypeSmsWord") {
        // The letter is optional: without it the whole bracket is left out, so no empty quotes
        // appear.
        const std::string letter = text_field(type, "first_letter");
        return "Код — слово из SMS на ваш номер" +
               (letter.empty() ? std::string() : " (начинается на «" + letter + "»)") + ".";
    }
    if (kind == "authenticationCodeTypeSmsPhrase") {
        const std::string word = text_field(type, "first_word");
        return "Код — фраза из SMS на ваш номер" +
               (word.empty() ? std::string() : " (первое слово «" + word + "»)") + ".";
    }
    if (kind == "authenticationCodeTypeCall") {
        return with_length("Вам позвонят на ваш номер и продиктуют код", type);
    }
    if (kind == "authenticationCodeTypeFlashCall") {
        return "Вам поступит сброшенный звонок; код — номер, с которого позвонили (шаблон: " +
               text_field(type, "pattern") + ").";
    }
    if (kind == "authenticationCodeTypeMissedCall") {
        // Here the length is part of the sentence itself: with prefix "+7900" and length 4 the
        // user is told to enter the last 4 digits of the calling number.
        return "Вам поступит сброшенный звонок с номера, начинающегося на " +
               text_field(type, "phone_number_prefix") + "; код — последние " +
               number_field(type, "length") + " цифр этого номера.";
    }
    if (kind == "authenticationCodeTypeFragment") {
        return with_length("Код отправлен на fragment.com: " + text_field(type, "url"), type);
    }
    if (kind == "authenticationCodeTypeFirebaseAndroid" ||
        kind == "authenticationCodeTypeFirebaseIos") {
        return with_length("Код отправлен в официальное приложение Telegram на вашем телефоне",
                           type);
    }
    // Also covers kinds of delivery not listed above, so an unfamiliar one does not stop the
    // login.
    return "Код подтверждения отправлен.";
}

std::string password_prompt(const std::string& hint)
{
    if (hint.empty()) {
        return "Пароль двухэтапной проверки (ввод не отображается): ";
    }
    return "Пароль двухэтапной проверки (подсказка: " + hint + "; ввод не отображается): ";
}

}  // namespace loginkit
