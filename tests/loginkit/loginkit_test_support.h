#pragma once

// Runs the session tool in-process over the stand-in libtdjson with scripted
// console input, and reads back what it left behind.

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/core_test_support.h"
#include "core/platform/linux/key_file_protector.h"
#include "core/settings_file.h"
#include "loginkit/session_tool.h"
#include "loginkit/td_login_backend.h"
#include "support/stand_in_telegram.h"

namespace loginkit::testing {

using orvanta::testing::read_file;
using orvanta::testing::ScratchFolder;
using orvanta::testing::write_file;

inline constexpr const char* test_phone = "+7 999 000-00-00";
inline constexpr const char* test_code = "24680";
inline constexpr const char* test_password = "s3cret пароль";
inline constexpr const char* test_api_hash = "0123456789abcdef0123456789abcdef";

// A Telegram with one account; add "password" etc. for other cases.
inline nlohmann::json account_world()
{
    return {{"account",
             {{"user", {{"id", 100}, {"first_name", "Тест"}, {"phone_number", "79990000000"}}},
              {"phone_number", test_phone},
              {"code", test_code},
              {"code_type", "authenticationCodeTypeTelegramMessage"}}}};
}

// Reads its lines from the dialogue's input like the console reader, and
// counts them, so a test sees that the password took the quiet way.
class ScriptedPasswordReader : public PasswordReader {
public:
    std::optional<std::string> read_password(std::istream& in) override
    {
        ++reads;
        std::string line;
        if (!std::getline(in, line)) {
            return std::nullopt;
        }
        return line;
    }
    int reads = 0;
};

struct ToolRun {
    int status = -1;
    std::string out;
    int backends_made = 0;
    int passwords_read = 0;
};

// One working folder with settings.json, a world for the stand-in, a key of
// the user and a folder for TDLib's temporary databases.
class ToolFixture {
public:
    ToolFixture()
        : protector_(std::make_shared<orvanta::KeyFileProtector>(scratch_ / "key")),
          other_protector_(std::make_shared<orvanta::KeyFileProtector>(scratch_ / "other-key"))
    {
        std::filesystem::create_directory(folder());
        std::filesystem::create_directory(temporary_root());
        set_world(account_world());
    }

    std::filesystem::path folder() const { return scratch_ / "work"; }
    std::filesystem::path temporary_root() const { return scratch_ / "tdlib"; }
    std::filesystem::path settings_file() const { return folder() / "settings.json"; }
    std::filesystem::path session_file() const { return folder() / "telegram_session.txt"; }
    const orvanta::CredentialProtector& protector() const { return *protector_; }
    std::shared_ptr<const orvanta::CredentialProtector> shared_protector() const
    {
        return protector_;
    }
    const orvanta::CredentialProtector& other_protector() const { return *other_protector_; }

    void set_world(const nlohmann::json& world)
    {
        orvanta::testing::use_world(scratch_ / "world.json", world);
    }

    // settings.json as the desktop program saves it (api_hash protected).
    void save_settings(const std::string& api_id, const std::string& api_hash)
    {
        orvanta::Settings settings = orvanta::default_settings();
        settings["api_id"] = api_id;
        settings["api_hash"] = api_hash;
        orvanta::save_settings(settings_file(), settings, protector());
    }

    // interrupted stands for Ctrl+C; it may look at the scripted input.
    ToolRun run(
        const std::string& input, std::function<bool(const std::istream&)> interrupted =
                                      [](const std::istream&) { return false; })
    {
        std::istringstream in(input);
        std::ostringstream out;
        ScriptedPasswordReader passwords;
        ToolRun result;
        orvanta::TdClientOptions options = login_client_options();
        options.connect_timeout = std::chrono::seconds(20);
        SessionTool tool({folder(), in, out, passwords, protector(),
                          [&](const std::optional<orvanta::ProxySetting>& proxy) {
                              ++result.backends_made;
                              orvanta::TdClientOptions with_proxy = options;
                              with_proxy.proxy = proxy;
                              return make_td_login_backend(with_proxy, temporary_root());
                          },
                          [&] { return interrupted(in); }});
        result.status = tool.run();
        result.out = out.str();
        result.passwords_read = passwords.reads;
        return result;
    }

private:
    ScratchFolder scratch_;
    std::shared_ptr<orvanta::KeyFileProtector> protector_;
    std::shared_ptr<orvanta::KeyFileProtector> other_protector_;
};

inline std::string opening_lines()
{
    return "Создание сессии Telegram...\n"
           "Вам будет предложено ввести номер телефона и код подтверждения.\n"
           "\n";
}

inline std::string closing_lines()
{
    return "\u2705 Сессия успешно создана и сохранена в telegram_session.txt\n"
           "Теперь можно использовать основное приложение.\n";
}

inline bool starts_with(const std::string& text, const std::string& head)
{
    return text.rfind(head, 0) == 0;
}

inline bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

}  // namespace loginkit::testing
