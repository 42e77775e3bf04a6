#include "core/proxy_setting.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "core/text_rules.h"

namespace orvanta {

namespace {

using nlohmann::json;

const std::string error_prefix = "Прокси в settings.json (\"proxy\") не подходит: ";

[[noreturn]] void refuse(const std::string& what)
{
    throw ProxyError(error_prefix + what);
}

bool starts_with_lower(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) {
        return false;
    }
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
        return p == ascii_lower(t);
    });
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Percent-decoding; "+" stays as it is (base64 secrets hold it).
std::string decoded(std::string_view text, const char* what)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            result += text[i];
            continue;
        }
        const int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hex_value(text[i + 2]) : -1;
        if (high < 0 || low < 0) {
            refuse(std::string("неверная %-последовательность в ") + what);
        }
        result += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return result;
}

std::int32_t port_of(std::string_view text)
{
    if (text.empty()) {
        refuse("не указан порт");
    }
    int port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc{} || end != text.data() + text.size() || port < 1 || port > 65535) {
        refuse("порт должен быть числом от 1 до 65535");
    }
    return port;
}

void check_server(const std::string& server)
{
    if (server.empty()) {
        refuse("не указан сервер");
    }
    const bool bad = std::any_of(server.begin(), server.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || c == '/' || c == '?' || c == '#' || c == '@' || u == 0x7f;
    });
    if (bad) {
        refuse("в имени сервера недопустимые символы");
    }
}

// The secret of an MTProto proxy: hexadecimal, or base64 as links carry it.
void check_secret(const std::string& secret)
{
    if (secret.empty()) {
        refuse("в ссылке на MTProto-прокси не указан секрет (secret)");
    }
    const bool base64 = std::all_of(secret.begin(), secret.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-' || c == '_' || c == '+' || c == '/' || c == '=';
    });
    if (!base64 || secret.size() < 16) {
        refuse("секрет MTProto-прокси должен быть в шестнадцатеричном виде или base64");
    }
}

// server=...&port=...&secret=... of a Telegram link.
ProxySetting from_query(ProxySetting::Kind kind, std::string_view query)
{
    std::map<std::string, std::string> values;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (pair.empty()) {
            continue;
        }
        const auto equals = pair.find('=');
        const std::string key(pair.substr(0, equals));
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1);
        values[key] = decoded(value, "ссылке");
    }
    ProxySetting proxy;
    proxy.kind = kind;
    proxy.server = values["server"];
    check_server(proxy.server);
    proxy.port = port_of(values["port"]);
    if (kind == ProxySetting::Kind::mtproto) {
        proxy.secret = values["secret"];
        check_secret(proxy.secret);
    } else {
        proxy.username = values["user"];
        proxy.password = values["pass"];
    }
    return proxy;
}

// [user[:password]@]host:port of socks5:// and http://.
ProxySetting from_authority(ProxySetting::Kind kind, std::string_view rest)
{
    ProxySetting proxy;
    proxy.kind = kind;
    // The last "@" ends the user part: a password may hold "/", "?" or "@".
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view user_info = rest.substr(0, at);
        rest = rest.substr(at + 1);
        const auto colon = user_info.find(':');
        proxy.username = decoded(user_info.substr(0, colon), "имени пользователя");
        if (colon != std::string_view::npos) {
            proxy.password = decoded(user_info.substr(colon + 1), "пароле");
        }
    }
    if (const auto end = rest.find_first_of("/?#"); end != std::string_view::npos) {
        if (rest.find_first_not_of('/', end) != std::string_view::npos) {
            refuse("после адреса прокси не должно быть пути или параметров");
        }
        rest = rest.substr(0, end);
    }
    std::string_view host;
    std::string_view port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            refuse("адрес IPv6 не закрыт скобкой ]");
        }
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            refuse("после адреса IPv6 ожидается :порт");
        }
        port = after.empty() ? after : after.substr(1);
    } else {
        const auto colon = rest.rfind(':');
        host = rest.substr(0, colon);
        port = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
    proxy.server = std::string(host);
    check_server(proxy.server);
    proxy.port = port_of(port);
    return proxy;
}

}  // namespace

std::string ProxySetting::address() const
{
    const bool ipv6 = server.find(':') != std::string::npos;
    return (ipv6 ? "[" + server + "]" : server) + ":" + std::to_string(port);
}

std::optional<ProxySetting> parse_proxy(std::string_view raw)
{
    const std::string text = trim(std::string(raw));
    if (text.empty()) {
        return std::nullopt;
    }
    const std::string_view view = text;
    // Telegram's links: the kind comes from the path, the rest from the query.
    for (const std::string_view site :
         {"https://t.me/", "http://t.me/", "t.me/", "https://telegram.me/", "tg://"}) {
        if (!starts_with_lower(view, site)) {
            continue;
        }
        const std::string_view rest = view.substr(site.size());
        const auto question = rest.find('?');
        const std::string_view path = rest.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? std::string_view{} : rest.substr(question + 1);
        if (starts_with_lower(path, "proxy") && path.size() == 5) {
            return from_query(ProxySetting::Kind::mtproto, query);
        }
        if (starts_with_lower(path, "socks") && path.size() == 5) {
            return from_query(ProxySetting::Kind::socks5, query);
        }
        refuse("ссылка Telegram ведёт не на прокси (ожидается t.me/proxy?... или t.me/socks?...)");
    }
    if (starts_with_lower(view, "socks5://")) {
        return from_authority(ProxySetting::Kind::socks5, view.substr(9));
    }
    if (starts_with_lower(view, "http://")) {
        return from_authority(ProxySetting::Kind::http, view.substr(7));
    }
    refuse(
        "ожидается ссылка https://t.me/proxy?..., https://t.me/socks?..., tg://proxy?..., "
        "socks5://... или http://...");
}

std::optional<ProxySetting> proxy_from_settings(const nlohmann::ordered_json& settings)
{
    if (!settings.is_object()) {
        return std::nullopt;
    }
    const auto found = settings.find(std::string(proxy_setting_key));
    if (found == settings.end() || found->is_null()) {
        return std::nullopt;
    }
    if (!found->is_string()) {
        refuse("ожидается текст ссылки на прокси");
    }
    return parse_proxy(found->get<std::string>());
}

std::string proxy_connection_line(const ProxySetting& proxy)
{
    return "Подключение через прокси: " + proxy.address();
}

}  // namespace orvanta
