// The interactive login: one authorization state of TDLib at a time.

#include <chrono>
#include <istream>
#include <ostream>
#include <stdexcept>

#include "core/secret_memory.h"
#include "core/text_rules.h"
#include "loginkit/login_requests.h"
#include "loginkit/login_texts.h"
#include "loginkit/session_tool.h"

namespace loginkit {

using orvanta::SecretRequest;
using orvanta::SecretText;
using orvanta::wipe;

namespace {

// How long a wait may last before stop_check prints its hint about the network. The age is looked
// at when the backend polls the check, so the hint comes with the first poll after five seconds,
// not at an exact moment.
constexpr auto slow_answer = std::chrono::seconds(5);

// The TDLib type name of an object. A missing "@type" gives an empty string, which log_in treats
// like an unknown state and ends with an exception.
std::string state_type(const nlohmann::json& state)
{
    return state.value("@type", std::string());
}

bool is_error(const nlohmann::json& answer)
{
    return state_type(answer) == "error";
}

std::string error_text(const nlohmann::json& answer)
{
    return answer.value("message", std::string());
}

// Plain, case-sensitive substring search in the error message. A short word therefore covers
// longer ones: "CODE_INVALID" is also found in "PHONE_CODE_INVALID". An answer without a message
// matches none of the words looked for here.
bool mentions(const nlohmann::json& answer, std::string_view word)
{
    return error_text(answer).find(word) != std::string::npos;
}

// Refusals after which asking again cannot help.
[[noreturn]] void fail_with(const nlohmann::json& answer)
{
    const std::string message = error_text(answer);
    // The specific refusals come first because the last throw accepts whatever is left. The raw
    // message is kept in every text, so the user can still see what Telegram said.
    if (mentions(answer, "API_ID")) {
        throw std::runtime_error("Telegram отклонил API ID и API Hash (" + message +
                                 "). Проверьте их в настройках API основного приложения.");
    }
    if (mentions(answer, "PHONE_NUMBER_BANNED")) {
        throw std::runtime_error("этот номер заблокирован в Telegram (" + message + ").");
    }
    // Both tests are needed: a rate limit can arrive as code 429 with a text such as "Too Many
    // Requests", without the word FLOOD, or be recognised by the word alone.
    if (answer.value("code", 0) == 429 || mentions(answer, "FLOOD")) {
        throw std::runtime_error("Telegram временно ограничил попытки входа (" + message +
                                 "). Повторите позже.");
    }
    throw std::runtime_error("Telegram ответил ошибкой: " + message);
}

}  // namespace

// Runs the login as a loop over TDLib's states. The enter_ methods get the state by reference:
// after an accepted answer they replace it with the next one, after wrong input they leave it
// alone, so the next round asks the same question again. An empty result means "go on"; a LoginEnd
// stops the loop. BrokenOff from a wait is not caught here and passes to the caller.
SessionTool::LoginEnd SessionTool::log_in(LoginBackend& backend)
{
    nlohmann::json state = backend.next_state(stop_check());
    for (;;) {
        const std::string type = state_type(state);
        std::optional<LoginEnd> end;
        if (type == "authorizationStateReady") {
            return LoginEnd::signed_in;
        } else if (type == "authorizationStateWaitTdlibParameters") {
            // There is nothing to ask in this state and no request is sent for it here; the loop
            // just waits for the state that follows.
            state = backend.next_state(stop_check());
        } else if (type == "authorizationStateWaitPhoneNumber") {
            end = enter_phone(backend, state);
        } else if (type == "authorizationStateWaitCode") {
            end = enter_code(backend, state);
        } else if (type == "authorizationStateWaitEmailCode") {
            end = enter_email_code(backend, state);
        } else if (type == "authorizationStateWaitPassword") {
            end = enter_password(backend, state);
        } else if (type == "authorizationStateWaitRegistration") {
            say("Этот номер не зарегистрирован в Telegram. loginkit не создаёт новых аккаунтов: "
                "зарегистрируйтесь в официальном приложении Telegram, затем запустите loginkit "
                "снова.");
            // Refusals like this one return normally instead of throwing, because the user has
            // already been told what to do. Closing the backend is left to the caller.
            return LoginEnd::refused;
        } else if (type == "authorizationStateWaitEmailAddress") {
            say("Telegram требует привязать к аккаунту адрес электронной почты. Сделайте это в "
                "официальном приложении Telegram, затем запустите loginkit снова.");
            return LoginEnd::refused;
        } else if (type == "authorizationStateWaitPremiumPurchase") {
            say("Для входа с этим номером Telegram требует купить Telegram Premium в официальном "
                "приложении. Сделайте это там, затем запустите loginkit снова.");
            return LoginEnd::refused;
        } else {
            // An unknown state must end the loop: with no handler to replace it, the same state
            // would come round again without any wait in between.
            throw std::runtime_error("вход прерван: Telegram перевёл сеанс в состояние " + type +
                                     ".");
        }
        if (end) {
            return *end;
        }
    }
}

std::optional<SessionTool::LoginEnd> SessionTool::enter_phone(LoginBackend& backend,
                                                              nlohmann::json& state)
{
    SecretText phone;
    for (;;) {
        auto line = ask("Номер телефона в международном формате (например, +79991234567): ");
        if (!line) {
            return input_end();
        }
        phone.assign(orvanta::trim(*line));
        wipe(*line);
        if (!phone.text().empty()) {
            break;
        }
        say("Номер не введён.");
    }
    SecretRequest query(requests::set_authentication_phone_number(phone.text()));
    const nlohmann::json answer = send(backend, query.json());
    if (!is_error(answer)) {
        state = backend.next_state(stop_check());
    } else if (mentions(answer, "PHONE_NUMBER_INVALID") || mentions(answer, "must be non-empty")) {
        say("Telegram не принял этот номер. Введите его полностью, с кодом страны и знаком +, "
            "например +79991234567.");
    } else {
        fail_with(answer);
    }
    return std::nullopt;
}

std::optional<SessionTool::LoginEnd> SessionTool::enter_code(LoginBackend& backend,
                                                             nlohmann::json& state)
{
    if (announce(state)) {
        say(code_destination_text(state.value("code_info", nlohmann::json::object())));
    }
    SecretText code;
    for (;;) {
        auto line = ask("Код подтверждения: ");
        if (!line) {
            return input_end();
        }
        code.assign(orvanta::trim(*line));
        wipe(*line);
        if (!code.text().empty()) {
            break;
        }
        say("Код не введён.");
    }
    SecretRequest query(requests::check_authentication_code(code.text()));
    const nlohmann::json answer = send(backend, query.json());
    if (!is_error(answer)) {
        state = backend.next_state(stop_check());
    } else if (mentions(answer, "PHONE_CODE_INVALID") || mentions(answer, "PHONE_CODE_EMPTY")) {
        say("Неверный код. Проверьте его и введите ещё раз.");
    } else if (mentions(answer, "PHONE_CODE_EXPIRED")) {
        return request_new_code(backend, state);
    } else {
        fail_with(answer);
    }
    return std::nullopt;
}

std::optional<SessionTool::LoginEnd> SessionTool::request_new_code(LoginBackend& backend,
                                                                   nlohmann::json& state)
{
    say("Срок действия кода истёк. Запрашиваю новый код... Не пересылайте код никому, даже в "
        "Telegram: "
        "пересланный код Telegram отменяет.");
    const nlohmann::json answer = send(backend, requests::resend_authentication_code());
    if (is_error(answer)) {
        throw std::runtime_error("не удалось получить новый код: " + error_text(answer));
    }
    state = backend.next_state(stop_check());
    return std::nullopt;
}

std::optional<SessionTool::LoginEnd> SessionTool::enter_email_code(LoginBackend& backend,
                                                                   nlohmann::json& state)
{
    if (announce(state)) {
        const nlohmann::json info = state.value("code_info", nlohmann::json::object());
        say("Код отправлен на электронную почту " +
            info.value("email_address_pattern", std::string()) + ".");
    }
    auto line = ask("Код из письма: ");
    if (!line) {
        return input_end();
    }
    SecretText code(orvanta::trim(*line));
    wipe(*line);
    SecretRequest query(requests::check_authentication_email_code(code.text()));
    const nlohmann::json answer = send(backend, query.json());
    if (!is_error(answer)) {
        state = backend.next_state(stop_check());
    } else if (mentions(answer, "CODE_INVALID") || mentions(answer, "CODE_EMPTY")) {
        say("Неверный код. Проверьте его и введите ещё раз.");
    } else {
        fail_with(answer);
    }
    return std::nullopt;
}

std::optional<SessionTool::LoginEnd> SessionTool::enter_password(LoginBackend& backend,
                                                                 nlohmann::json& state)
{
    if (announce(state)) {
        say("Аккаунт защищён двухэтапной проверкой.");
    }
    auto password = ask_secret(password_prompt(state.value("password_hint", std::string())));
    if (!password) {
        return input_end();
    }
    SecretText secret(std::move(*password));
    SecretRequest query(requests::check_authentication_password(secret.text()));
    const nlohmann::json answer = send(backend, query.json());
    if (!is_error(answer)) {
        state = backend.next_state(stop_check());
    } else if (mentions(answer, "PASSWORD_HASH_INVALID") || mentions(answer, "PASSWORD_EMPTY")) {
        say("Неверный пароль. Попробуйте ещё раз.");
    } else {
        fail_with(answer);
    }
    return std::nullopt;
}

// Shows a question and reads one line. Nothing is returned both at end of input and after Ctrl+C;
// callers use input_end to tell the two apart.
std::optional<std::string> SessionTool::ask(const std::string& prompt)
{
    // The prompt has no line end, so it is flushed explicitly to be visible before the read
    // blocks.
    seams_.out << prompt << std::flush;
    std::string line;
    // The flag is checked even after a successful read: a line completed around the moment of
    // Ctrl+C is wiped and dropped, not sent. A last line without a line end still counts as input.
    if (!std::getline(seams_.in, line) || seams_.interrupted()) {
        wipe(line);
        seams_.out << '\n';
        return std::nullopt;
    }
    // Input piped from a file with Windows line ends leaves a carriage return: "12345\r" becomes
    // "12345".
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// The counterpart of ask for passwords, with the same meaning of an empty result. Reading goes
// through the injected PasswordReader, which decides how echo is handled.
std::optional<std::string> SessionTool::ask_secret(const std::string& prompt)
{
    seams_.out << prompt << std::flush;
    auto line = seams_.passwords.read_password(seams_.in);
    if (!line || seams_.interrupted()) {
        if (line) {
            wipe(*line);
        }
        seams_.out << '\n';
        return std::nullopt;
    }
    return line;
}

// True the first time a state is met: what it tells is said once, not with
// every question asked again after wrong input.
bool SessionTool::announce(const nlohmann::json& state)
{
    // The whole state is compared, not just its type, so a second wait for a code with other
    // details is announced anew. Only the last announced state is remembered.
    if (state == announced_state_) {
        return false;
    }
    announced_state_ = state;
    return true;
}

// Called after a question returned nothing. The interrupt flag decides: set means the user broke
// off, clear means the input simply ended.
SessionTool::LoginEnd SessionTool::input_end() const
{
    return seams_.interrupted() ? LoginEnd::broken_off : LoginEnd::input_ended;
}

// Makes a new stop check for every request, so the five seconds before the hint count from this
// request and not from the start of the login.
nlohmann::json SessionTool::send(LoginBackend& backend, const nlohmann::json& query)
{
    return backend.request(query, stop_check());
}

// Breaks a wait off on Ctrl+C; a wait that lasts tells the user what is
// going on (without network TDLib waits for ever).
StopCheck SessionTool::stop_check()
{
    // Taken when the check is created, not when it is first polled. The steady clock keeps a
    // change of the system time from triggering or delaying the hint.
    const auto started = std::chrono::steady_clock::now();
    // The lambda is mutable because hinted changes between polls, which limits the hint to one per
    // check. It captures this, so it must not outlive the tool.
    return [this, started, hinted = false]() mutable {
        if (!hinted && std::chrono::steady_clock::now() - started > slow_answer) {
            hinted = true;
            say("Ожидание ответа Telegram... Проверьте подключение к интернету; Ctrl+C — отмена.");
        }
        return seams_.interrupted();
    };
}

void SessionTool::say(std::string_view line)
{
    seams_.out << line << '\n' << std::flush;
}

}  // namespace loginkit
