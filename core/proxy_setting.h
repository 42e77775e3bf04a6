#pragma once

// The proxy of settings.json's "proxy" member, read from the text a user is
// given: an MTProto or SOCKS5 link of Telegram (https://t.me/proxy?...,
// https://t.me/socks?..., tg://proxy?..., tg://socks?...), socks5://user:password@host:port
// or http://user:password@host:port. Both programs hand it to TDLib before
// anything needs the network.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/settings_file.h"

namespace orvanta {

struct ProxySetting {
    enum class Kind { mtproto, socks5, http };
    Kind kind = Kind::socks5;
    std::string server;
    std::int32_t port = 0;
    std::string username;  // SOCKS5 and HTTP; may be empty
    std::string password;  // SOCKS5 and HTTP; may be empty; never shown
    std::string secret;    // MTProto; never shown

    // "host:port", an IPv6 address in brackets; no secret, no password.
    std::string address() const;
};

// A text that is no proxy; what() is the Russian description, which names
// what is wrong and never repeats a secret or a password.
class ProxyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Nothing for an empty or blank text. Throws ProxyError otherwise when the
// text is none of the forms above.
std::optional<ProxySetting> parse_proxy(std::string_view text);

// The member of settings.json: nothing when absent, null or empty; throws
// ProxyError when it is no text or no proxy.
std::optional<ProxySetting> proxy_from_settings(const nlohmann::ordered_json& settings);

// "Подключение через прокси: host:port".
std::string proxy_connection_line(const ProxySetting& proxy);

}  // namespace orvanta
