#pragma once

// The chat behind a reference as a user pastes it: https://t.me/name,
// t.me/name, @name, name, message links, invite links of joined chats,
// t.me/c/ links and numeric ids of chats TDLib knows.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/td_client.h"

namespace orvanta::telegram {

// A bare public name: "@name" or "name" (letter first, 4 to 32 characters of
// letters, digits and underscores). Nothing for anything else.
std::optional<std::string> bare_username(const std::string& reference);

// The chat id that a t.me/c/<id> link or a numeric id names. A positive
// number stays positive (a user id in TDLib's numbering); the caller tries the
// other kinds of chat for it.
std::optional<std::int64_t> numeric_chat_reference(const std::string& reference);

// TDLib's chat object for the (trimmed) reference. Throws TdError with
// TDLib's or the server's text, or std::runtime_error with a Russian reason.
nlohmann::json resolve_chat(TdClient& client, const std::string& reference);

// TDLib's chat object for a chat id; loads the account's chat lists when the
// chat is not known yet (TDLib keeps nothing between runs).
nlohmann::json chat_by_id(TdClient& client, std::int64_t chat_id);

}  // namespace orvanta::telegram
