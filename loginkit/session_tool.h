#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/proxy_setting.h"
#include "loginkit/console.h"
#include "loginkit/login_backend.h"

namespace orvanta {
class CredentialProtector;
}

namespace loginkit {

inline constexpr int exit_success = 0;
inline constexpr int exit_failure = 1;

// Everything the tool touches, so that tests run it in-process.
struct ToolSeams {
    std::filesystem::path folder;  // where settings.json and telegram_session.txt live
    std::istream& in;
    std::ostream& out;
    PasswordReader& passwords;
    const orvanta::CredentialProtector& protector;
    // A backend that connects through the proxy of settings.json, if any.
    std::function<std::unique_ptr<LoginBackend>(const std::optional<orvanta::ProxySetting>& proxy)>
        make_backend;
    std::function<bool()> interrupted;  // Ctrl+C seen
};

// The console dialogue: early stops, opening lines, the interactive login,
// the session written, closing lines. run() returns the exit status.
class SessionTool {
public:
    explicit SessionTool(ToolSeams seams);

    int run();

private:
    enum class LoginEnd { signed_in, input_ended, broken_off, refused };

    int create_session(std::int32_t api_id, const std::string& api_hash,
                       const std::optional<orvanta::ProxySetting>& proxy);
    void save_session(std::string session_text);

    // The login dialogue, one authorization state at a time. A step returns
    // nothing to go on with the (possibly new) state, or how the login ended.
    LoginEnd log_in(LoginBackend& backend);
    std::optional<LoginEnd> enter_phone(LoginBackend& backend, nlohmann::json& state);
    std::optional<LoginEnd> enter_code(LoginBackend& backend, nlohmann::json& state);
    std::optional<LoginEnd> enter_email_code(LoginBackend& backend, nlohmann::json& state);
    std::optional<LoginEnd> enter_password(LoginBackend& backend, nlohmann::json& state);
    std::optional<LoginEnd> request_new_code(LoginBackend& backend, nlohmann::json& state);

    std::optional<std::string> ask(const std::string& prompt);
    std::optional<std::string> ask_secret(const std::string& prompt);
    bool announce(const nlohmann::json& state);
    LoginEnd input_end() const;
    nlohmann::json send(LoginBackend& backend, const nlohmann::json& query);
    StopCheck stop_check();
    void say(std::string_view line);

    ToolSeams seams_;
    nlohmann::json announced_state_;
};

// The API ID of the settings as TDLib takes it; throws std::runtime_error
// with the reason when the text is not a whole number TDLib can take.
std::int32_t api_id_from_text(const std::string& text);

}  // namespace loginkit
