#include "core/settings_file.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "core/atomic_file.h"
#include "core/credential_protector.h"
#include "core/text_rules.h"

namespace orvanta {

namespace {

namespace fs = std::filesystem;

// The members that hold a credential: the API hash, and the proxy, whose
// text may carry a password or an MTProto secret.
constexpr std::string_view protected_keys[] = {api_hash_setting_key, proxy_setting_key};

bool is_protected_key(std::string_view key)
{
    return std::find(std::begin(protected_keys), std::end(protected_keys), key) !=
           std::end(protected_keys);
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
// Writing and copying a value are recursive; a hand-made file nested deeper
// than any real settings would be is treated as unreadable.
constexpr int max_nesting = 200;

std::optional<std::string> read_whole_file(const fs::path& file)
{
    std::error_code error;
    if (!fs::is_regular_file(file, error)) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[16384];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<Settings> parse_settings(std::string_view text)
{
    // The JSON reader would pass over a byte-order mark; the file format has none.
    if (text.empty() || text.substr(0, byte_order_mark.size()) == byte_order_mark ||
        !is_valid_utf8(text)) {
        return std::nullopt;
    }
    bool too_deep = false;
    const auto watch_depth = [&too_deep](int depth, Settings::parse_event_t, Settings&) {
        too_deep = too_deep || depth > max_nesting;
        return !too_deep;
    };
    Settings parsed = Settings::parse(text.begin(), text.end(), watch_depth, false);
    if (too_deep || parsed.is_discarded() || !parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

// The map always holds the plain values; a value that cannot be turned back
// (another user's or another machine's) reads as an empty one.
void turn_back_credentials(Settings& settings, const CredentialProtector& protector)
{
    for (const std::string_view key : protected_keys) {
        const auto found = settings.find(std::string(key));
        if (found == settings.end() || !found->is_string()) {
            continue;
        }
        auto& value = found->get_ref<std::string&>();
        if (!CredentialProtector::is_protected(value)) {
            continue;  // plain, as written by hand or by an older version: protected at the
                       // next save
        }
        try {
            value = protector.unprotect(value);
        } catch (const std::exception&) {
            value.clear();
        }
    }
}

// The map as stored: every member in its place, the credentials protected.
// An empty value is no secret and stays empty, so readers need no key for it.
Settings stored_form(const Settings& settings, const CredentialProtector& protector)
{
    Settings stored = Settings::object();
    for (auto member = settings.begin(); member != settings.end(); ++member) {
        const Settings& value = member.value();
        if (is_protected_key(member.key()) && value.is_string() &&
            !value.get_ref<const std::string&>().empty()) {
            stored[member.key()] = protector.protect(value.get_ref<const std::string&>());
        } else {
            stored[member.key()] = value;
        }
    }
    return stored;
}

// The member under key; null when absent or when the map is no object.
const Settings* setting_at(const Settings& settings, std::string_view key)
{
    if (!settings.is_object()) {
        return nullptr;
    }
    const auto found = settings.find(std::string(key));
    return found == settings.end() ? nullptr : &*found;
}

}  // namespace

std::string default_max_file_size_text()
{
    // The shortest text that reads back as the number: "5", not "5.0".
    char text[32];
    const auto written = std::to_chars(std::begin(text), std::end(text), default_max_file_size_mb);
    return std::string(text, written.ptr);
}

Settings default_settings()
{
    Settings defaults = Settings::object();
    defaults[std::string(api_id_setting_key)] = "";
    defaults[std::string(api_hash_setting_key)] = "";
    defaults[std::string(max_file_size_setting_key)] = default_max_file_size_text();
    return defaults;
}

std::optional<Settings> read_settings(const fs::path& file, const CredentialProtector& protector)
{
    const std::optional<std::string> bytes = read_whole_file(file);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<Settings> settings = parse_settings(*bytes);
    if (settings) {
        turn_back_credentials(*settings, protector);
    }
    return settings;
}

Settings load_settings(const fs::path& file, const CredentialProtector& protector)
{
    std::optional<Settings> settings = read_settings(file, protector);
    return settings ? std::move(*settings) : default_settings();
}

void save_settings(const fs::path& file, const Settings& settings,
                   const CredentialProtector& protector)
{
    if (!settings.is_object()) {
        throw std::runtime_error("настройки должны быть объектом JSON");
    }
    const std::string text = format_settings(stored_form(settings, protector), platform_line_end());
    write_file_atomically(file, text, true);
}

std::string format_settings(const Settings& settings, std::string_view line_end)
{
    std::string text;
    try {
        text = settings.dump(2, ' ', false, Settings::error_handler_t::strict);
    } catch (const Settings::exception& error) {
        throw std::runtime_error(std::string("настройки содержат текст не в UTF-8: ") +
                                 error.what());
    }
    if (line_end == "\n") {
        return text;
    }
    // Every line feed of the dump is a line break: line feeds inside texts are escaped.
    std::string converted;
    converted.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            converted += line_end;
        } else {
            converted += c;
        }
    }
    return converted;
}

bool is_setting_set(const Settings& settings, std::string_view key)
{
    return !setting_text(settings, key).empty();
}

bool is_api_configured(const Settings& settings)
{
    return is_setting_set(settings, api_id_setting_key) &&
           is_setting_set(settings, api_hash_setting_key);
}

std::string setting_text(const Settings& settings, std::string_view key)
{
    const Settings* value = setting_at(settings, key);
    if (value == nullptr || !value->is_string()) {
        return {};
    }
    return value->get<std::string>();
}

bool setting_flag(const Settings& settings, std::string_view key)
{
    const Settings* value = setting_at(settings, key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
}

std::optional<std::string> setting_field_text(const Settings& settings, std::string_view key)
{
    const Settings* value = setting_at(settings, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (value->is_string()) {
        return value->get<std::string>();
    }
    if (value->is_number()) {
        return value->dump();
    }
    return std::string();
}

}  // namespace orvanta
