#pragma once

// Telegram link texts as TDLib reads them: getInternalLinkType, invite links and message links.

#include <cstdint>
#include <optional>
#include <string>

#include "json_util.h"

namespace stand_in {

// The internalLinkType fields of a link ("@type" and its members), or nothing for TDLib's 404.
std::optional<Json> internal_link_type(const std::string& link);

// The hash of an invite link in any of its forms, or nothing when the text is not one.
std::optional<std::string> invite_hash(const std::string& link);

// A message link: either a public chat's user name or a private channel's id, and the post.
struct MessageLink {
    std::string username;
    std::int64_t channel_id = 0;
    std::int64_t post = 0;
};
std::optional<MessageLink> message_link(const std::string& link);

bool is_valid_username(const std::string& name);

// Latin letters in lower case, whatever the process's locale: user names compare without case.
std::string ascii_lower(std::string text);

}  // namespace stand_in
