#include "links.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <vector>

namespace stand_in {

namespace {

// False for empty text, so a missing query value fails the same test as a malformed number.
bool all_digits(const std::string& text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps empty parts and returns at least one: "a//b" gives "a", "" and "b", and empty text gives
// one empty part. Callers can therefore use front() without a check.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

std::map<std::string, std::string> query_of(const std::string& query)
{
    std::map<std::string, std::string> values;
    for (const auto& pair : split(query, '&')) {
        if (pair.empty()) {
            continue;
        }
        const auto equals = pair.find('=');
        // A key without "=" gets an empty value, and a repeated key keeps its last value. Values
        // stay as written, without percent-decoding.
        values[pair.substr(0, equals)] = equals == std::string::npos ? "" : pair.substr(equals + 1);
    }
    return values;
}

// A link taken apart: tg links keep their host as the action, web links their path segments.
struct Parts {
    bool tg = false;
    std::string action;
    std::vector<std::string> path;
    std::map<std::string, std::string> query;
};

std::optional<Parts> parts_of(const std::string& link)
{
    if (link.empty() || link.find_first_of(" \t\r\n") != std::string::npos) {
        return std::nullopt;
    }
    auto rest = link;
    const auto lowered = ascii_lower(link);
    Parts parts;
    if (lowered.starts_with("tg:")) {
        parts.tg = true;
        rest = rest.substr(3);
        if (rest.starts_with("//")) {
            rest = rest.substr(2);
        }
    } else if (lowered.starts_with("https://")) {
        rest = rest.substr(8);
    } else if (lowered.starts_with("http://")) {
        rest = rest.substr(7);
    } else if (lowered.find("://") != std::string::npos) {
        return std::nullopt;
    }
    std::string query;
    if (const auto mark = rest.find('?'); mark != std::string::npos) {
        query = rest.substr(mark + 1);
        rest = rest.substr(0, mark);
    }
    if (const auto hash = query.find('#'); hash != std::string::npos) {
        query = query.substr(0, hash);
    }
    parts.query = query_of(query);
    auto segments = split(rest, '/');
    while (segments.size() > 1 && segments.back().empty()) {
        segments.pop_back();
    }
    const auto original_host = segments.front();
    const auto host = ascii_lower(original_host);
    segments.erase(segments.begin());
    if (parts.tg) {
        parts.action = host;
        return parts;
    }
    if (host == "t.me" || host == "telegram.me" || host == "telegram.dog" || host == "www.t.me") {
        parts.path = segments;
        return parts;
    }
    if (host.ends_with(".t.me")) {
        // https://name.t.me/rest is https://t.me/name/rest
        parts.path = {original_host.substr(0, original_host.size() - 5)};
        parts.path.insert(parts.path.end(), segments.begin(), segments.end());
        return parts;
    }
    return std::nullopt;
}

Json public_chat(const std::string& name)
{
    return {{"@type", "internalLinkTypePublicChat"},
            {"chat_username", name},
            {"draft_text", ""},
            {"open_profile", false}};
}

Json message_url(const std::string& url)
{
    return {{"@type", "internalLinkTypeMessage"}, {"url", url}};
}

Json chat_invite(const std::string& hash)
{
    return {{"@type", "internalLinkTypeChatInvite"}, {"invite_link", "tg:join?invite=" + hash}};
}

std::optional<Json> from_tg(const Parts& parts)
{
    const auto& q = parts.query;
    const auto value = [&](const char* key) {
        const auto found = q.find(key);
        return found == q.end() ? std::string() : found->second;
    };
    if (parts.action == "resolve") {
        const auto domain = value("domain");
        if (!is_valid_username(domain)) {
            return std::nullopt;
        }
        // The post is tested before "start", so a link with both is a message link. A post that is
        // not all digits is ignored and the link falls through to the cases below.
        if (all_digits(value("post"))) {
            return message_url("tg://resolve?domain=" + domain + "&post=" + value("post"));
        }
        if (q.contains("start")) {
            return Json{{"@type", "internalLinkTypeBotStart"},
                        {"bot_username", domain},
                        {"start_parameter", value("start")},
                        {"autostart", false}};
        }
        return public_chat(domain);
    }
    if (parts.action == "join" && !value("invite").empty()) {
        return chat_invite(value("invite"));
    }
    if (parts.action == "privatepost" && all_digits(value("channel")) &&
        all_digits(value("post"))) {
        return message_url("tg://privatepost?channel=" + value("channel") +
                           "&post=" + value("post"));
    }
    return std::nullopt;
}

std::optional<Json> from_web(const Parts& parts)
{
    const auto& path = parts.path;
    if (path.empty() || path.front().empty()) {
        return std::nullopt;
    }
    const auto& first = path.front();
    if (first.starts_with("+") && first.size() > 1) {
        const auto rest = first.substr(1);
        if (all_digits(rest)) {
            return Json{{"@type", "internalLinkTypeUserPhoneNumber"},
                        {"phone_number", "+" + rest},
                        {"draft_text", ""},
                        {"open_profile", false}};
        }
        return chat_invite(rest);
    }
    if (ascii_lower(first) == "joinchat") {
        return path.size() >= 2 && !path[1].empty() ? std::optional<Json>(chat_invite(path[1]))
                                                    : std::nullopt;
    }
    if (ascii_lower(first) == "c") {
        if (path.size() >= 3 && all_digits(path[1]) && all_digits(path[2])) {
            return message_url("tg://privatepost?channel=" + path[1] + "&post=" + path[2]);
        }
        return std::nullopt;
    }
    if (ascii_lower(first) == "s" && path.size() >= 2) {
        return is_valid_username(path[1]) ? std::optional<Json>(public_chat(path[1]))
                                          : std::nullopt;
    }
    if (!is_valid_username(first)) {
        return std::nullopt;
    }
    if (path.size() >= 2 && all_digits(path[1])) {
        return message_url("tg://resolve?domain=" + first + "&post=" + path[1]);
    }
    if (parts.query.contains("start")) {
        return Json{{"@type", "internalLinkTypeBotStart"},
                    {"bot_username", first},
                    {"start_parameter", parts.query.at("start")},
                    {"autostart", false}};
    }
    return public_chat(first);
}

}  // namespace

std::string ascii_lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return text;
}

// Accepts 1 to 32 letters, digits or underscores, starting with a letter and not ending in an
// underscore. The casts to unsigned char matter, as the character functions are undefined for
// negative values.
bool is_valid_username(const std::string& name)
{
    if (name.empty() || name.size() > 32 ||
        !std::isalpha(static_cast<unsigned char>(name.front())) || name.back() == '_') {
        return false;
    }
    return std::all_of(name.begin(), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0 || c == '_'; });
}

std::optional<Json> internal_link_type(const std::string& link)
{
    const auto parts = parts_of(link);
    if (!parts) {
        return std::nullopt;
    }
    return parts->tg ? from_tg(*parts) : from_web(*parts);
}

std::optional<std::string> invite_hash(const std::string& link)
{
    const auto type = internal_link_type(link);
    if (!type || type_of(*type) != "internalLinkTypeChatInvite") {
        return std::nullopt;
    }
    return string_field(*type, "invite_link").substr(std::string("tg:join?invite=").size());
}

std::optional<MessageLink> message_link(const std::string& link)
{
    const auto type = internal_link_type(link);
    if (!type || type_of(*type) != "internalLinkTypeMessage") {
        return std::nullopt;
    }
    const auto parts = parts_of(string_field(*type, "url"));
    MessageLink result;
    result.post = std::stoll(parts->query.at("post"));
    if (parts->action == "resolve") {
        result.username = parts->query.at("domain");
    } else {
        result.channel_id = std::stoll(parts->query.at("channel"));
    }
    return result;
}

}  // namespace stand_in
