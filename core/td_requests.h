#pragma once

// Every request the TDLib client of both programs builds itself (start-up,
// options, the proxy, the session's checks, closing), in one place, so that a
// test can send each kind to the real library and see that it is understood.
// The gateway's reads are in orvanta/telegram/td_requests.h, the login's in
// loginkit/login_requests.h.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/proxy_setting.h"

namespace orvanta {

// The parts of setTdlibParameters that differ between uses; the rest is fixed
// (no databases besides the binlog, Russian system language, the device model
// and version below) so that both programs look the same to Telegram.
struct TdParameters {
    std::filesystem::path database_directory;  // made absolute before sending
    std::filesystem::path files_directory;     // made absolute before sending
    bool use_test_dc = false;
    std::int32_t api_id = 0;  // TDLib's api_id is an int32 (core/api_id.h)
    std::string api_hash;
};

inline constexpr std::string_view td_device_model = "Orvanta";
inline constexpr std::string_view td_application_version = "1.0";
inline constexpr std::string_view td_system_language_code = "ru";

namespace client_requests {

// It holds the API hash: wipe it once it is sent.
nlohmann::json set_tdlib_parameters(const TdParameters& parameters);
nlohmann::json set_boolean_option(std::string_view name, bool value);
nlohmann::json set_text_option(std::string_view name, const std::string& value);
nlohmann::json get_option(std::string_view name);
// Needs the network and a signed-in account: the signed-in check.
nlohmann::json get_account_ttl();
// addProxy with enable.
nlohmann::json add_proxy(const ProxySetting& proxy);
// A request to Telegram's data centre 2 through the proxy, which TDLib
// answers within timeout. Needs no session.
nlohmann::json test_proxy(const ProxySetting& proxy, std::chrono::seconds timeout);
nlohmann::json close();
// Executed at once, before any client exists: TDLib's own log stays silent.
nlohmann::json set_log_verbosity_level(int level);
nlohmann::json set_log_stream_empty();

}  // namespace client_requests
}  // namespace orvanta
