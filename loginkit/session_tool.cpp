#include "loginkit/session_tool.h"

#include <ostream>
#include <stdexcept>

#include "core/api_id.h"
#include "core/secret_memory.h"
#include "core/session_lock.h"
#include "core/session_text.h"
#include "core/settings_file.h"
#include "core/text_rules.h"
#include "loginkit/login_texts.h"

namespace loginkit {

using orvanta::SecretRequest;
using orvanta::SecretText;
using orvanta::wipe;

SessionTool::SessionTool(ToolSeams seams) : seams_(std::move(seams)) {}

int SessionTool::run()
{
    auto settings =
        orvanta::read_settings(seams_.folder / orvanta::settings_file_name, seams_.protector);
    if (!settings) {
        say(settings_missing_line);
        return exit_success;
    }
    const bool configured = orvanta::is_api_configured(*settings);
    const std::string api_id_text = orvanta::setting_text(*settings, orvanta::api_id_setting_key);
    SecretText api_hash(orvanta::setting_text(*settings, orvanta::api_hash_setting_key));
    std::optional<orvanta::ProxySetting> proxy;
    std::string proxy_failure;
    // A bad proxy text is held back, not reported at once: the settings still have to be wiped,
    // and missing credentials take precedence. With both problems the user sees the credentials
    // line and the status is 0, not 1.
    try {
        proxy = orvanta::proxy_from_settings(*settings);
    } catch (const orvanta::ProxyError& error) {
        proxy_failure = error.what();
    }
    // From here on only the copies taken above may be used, which is why configured is computed
    // first.
    wipe(*settings);
    if (!configured) {
        say(credentials_missing_line);
        return exit_success;
    }
    if (!proxy_failure.empty()) {
        say(std::string("Ошибка: ") + proxy_failure);
        return exit_failure;
    }
    say(opening_line_1);
    say(opening_line_2);
    say("");
    if (proxy) {
        say(orvanta::proxy_connection_line(*proxy));
    }
    try {
        // The API ID is converted inside the try, so a bad one ends as a printed error before the
        // lock is taken or a backend made.
        return create_session(api_id_from_text(api_id_text), api_hash.text(), proxy);
    } catch (const std::exception& error) {
        say(std::string("Ошибка: ") + error.what());
        return exit_failure;
    }
}

int SessionTool::create_session(std::int32_t api_id, const std::string& api_hash,
                                const std::optional<orvanta::ProxySetting>& proxy)
{
    // Held until the client is gone and the file written; declared first, so
    // it is released last. A run of the desktop program stops the login here.
    const orvanta::SessionLock lock(seams_.folder / orvanta::session_file_name);
    std::unique_ptr<LoginBackend> backend = seams_.make_backend(proxy);
    LoginEnd end = LoginEnd::broken_off;
    try {
        backend->open(api_id, api_hash);
        end = log_in(*backend);
        if (end == LoginEnd::signed_in) {
            // The database must be closed before it is read: TDLib keeps writing to it.
            save_session(backend->close_and_export());
        }
    } catch (const BrokenOff&) {
        // Must stay ahead of the catch-all, which would rethrow instead of reaching the Ctrl+C
        // message below.
        end = LoginEnd::broken_off;
    } catch (...) {
        backend->discard();
        throw;
    }
    switch (end) {
        // Returns without discard(), as the export has already closed the backend; the other ends
        // share the discard() and status 1 below.
        case LoginEnd::signed_in:
            say(closing_line_1);
            say(closing_line_2);
            return exit_success;
        case LoginEnd::input_ended:
            say("Ввод закончился — вход отменён. Сессия не сохранена.");
            break;
        case LoginEnd::broken_off:
            say("Вход прерван (Ctrl+C). Сессия не сохранена.");
            break;
        case LoginEnd::refused:
            say("Сессия не сохранена.");
            break;
    }
    backend->discard();
    return exit_failure;
}

// Takes the text by value to have its own string to wipe, both after writing and before a
// std::exception is rethrown with the file name put in front.
void SessionTool::save_session(std::string session_text)
{
    try {
        orvanta::write_session_file(seams_.folder / orvanta::session_file_name, session_text,
                                    seams_.protector);
    } catch (const std::exception& error) {
        wipe(session_text);
        throw std::runtime_error("не удалось сохранить " + std::string(orvanta::session_file_name) +
                                 ": " + error.what());
    }
    wipe(session_text);
}

std::int32_t api_id_from_text(const std::string& text)
{
    const orvanta::ApiIdReading api_id = orvanta::read_api_id(text);
    switch (api_id.problem) {
        case orvanta::ApiIdReading::Problem::none:
            break;
        case orvanta::ApiIdReading::Problem::not_a_number:
            throw std::runtime_error(
                "API ID в settings.json должен быть целым числом, а записано «" + text +
                "». Исправьте его в настройках API основного приложения.");
        case orvanta::ApiIdReading::Problem::too_large:
            throw std::runtime_error("API ID в settings.json слишком велик: «" + text +
                                     "». Исправьте его в настройках API основного приложения.");
    }
    return api_id.value;
}

}  // namespace loginkit
