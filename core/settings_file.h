#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanta {

class CredentialProtector;

// Every member of settings.json in its order, with its JSON type.
using Settings = nlohmann::ordered_json;

inline constexpr std::string_view settings_file_name = "settings.json";

// The members of settings.json that the programs know.
inline constexpr std::string_view api_id_setting_key = "api_id";
inline constexpr std::string_view api_hash_setting_key = "api_hash";  // protected on disk
inline constexpr std::string_view max_file_size_setting_key = "max_file_size_mb";
// The proxy text may carry a password or a secret: protected on disk too.
inline constexpr std::string_view proxy_setting_key = "proxy";  // see core/proxy_setting.h
// The statistics switch of the main window: a JSON boolean, added at the end
// when first saved.
inline constexpr std::string_view post_stats_setting_key = "post_stats";

// The size limit for documents when neither the file nor the user gives one.
inline constexpr double default_max_file_size_mb = 5.0;
// That limit as a setting holds it and the size field shows it: "5".
std::string default_max_file_size_text();

// api_id, api_hash and max_file_size_mb with their defaults, in that order.
Settings default_settings();

// The parsed file, or nothing when it is missing, unreadable, empty, not
// UTF-8, starts with a byte-order mark or is not a JSON object. A protected
// api_hash or proxy is turned back; one that cannot be turned back reads as "".
std::optional<Settings> read_settings(const std::filesystem::path& file,
                                      const CredentialProtector& protector);

// The parsed file, or the defaults when it is missing, unreadable, empty,
// not UTF-8, starts with a byte-order mark or is not a JSON object. Never
// creates or changes the file. A protected api_hash or proxy is turned back;
// one that cannot be turned back reads as empty.
Settings load_settings(const std::filesystem::path& file, const CredentialProtector& protector);

// Writes the whole map (api_hash and proxy protected) through a temporary file beside
// the target, owner-only, renamed over it. Throws std::runtime_error with the
// description of the failure; the previous file then stays as it was.
void save_settings(const std::filesystem::path& file, const Settings& settings,
                   const CredentialProtector& protector);

// The written layout of the map, byte for byte, with the given line end.
std::string format_settings(const Settings& settings, std::string_view line_end);

// Present and holding a non-empty text.
bool is_setting_set(const Settings& settings, std::string_view key);

// Both the API ID and the API hash set: what a run and a login need first.
bool is_api_configured(const Settings& settings);

// The text under key, or empty text when absent or not a text.
std::string setting_text(const Settings& settings, std::string_view key);

// Whether the setting under key is the JSON boolean true: absent, or any
// other value, reads as off.
bool setting_flag(const Settings& settings, std::string_view key);

// The text a field shows for the setting under key: a text as it is, a number
// written into the file by hand as that number, anything else as empty text;
// nothing when the key is absent.
std::optional<std::string> setting_field_text(const Settings& settings, std::string_view key);

}  // namespace orvanta
