#pragma once

// TDLib's objects rebuilt into the records a run reads, in the view of
// Telegram's server API: server message ids, peers, senders, media kinds and
// document attributes as the server sends them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "orvanta/telegram/telegram_records.h"

namespace orvanta::telegram {

// The server's peer of a chat id, as peer_of_chat gives it.
using PeerLookup = std::function<Peer(std::int64_t chat_id)>;

// TDLib message ids are the server's ids times 2^20.
std::int64_t server_message_id(std::int64_t tdlib_message_id);

// The server's peer of a chat: from the chat's type when the chat is known,
// else from the id ranges TDLib uses (-100… channels, -N basic groups).
Peer peer_of_chat(std::int64_t chat_id, const std::optional<nlohmann::json>& chat);

// The server's id of a chat (channel, chat or user id), and whether the
// server would give it a title (a person has none).
Channel channel_of_chat(const nlohmann::json& chat);

// The names a forward's origin is shown with, looked up by the gateway: a
// chat's title and public username, a person's names. Nothing when that chat
// or person cannot be read; an empty function looks nothing up.
struct ChatName {
    std::string title;
    std::optional<std::string> username;
};
struct PersonName {
    std::string first_name;
    std::string last_name;
};
struct OriginNames {
    std::function<std::optional<ChatName>(std::int64_t chat_id)> chat;
    std::function<std::optional<PersonName>(std::int64_t user_id)> person;
};

// The primary public username of a TDLib `usernames` object (a user's or a
// supergroup's): TDLib lists the active ones with the primary one first.
std::optional<std::string> primary_username(const nlohmann::json& usernames);

struct MessageContent {
    std::string text;  // text or caption as the server holds it
    std::optional<Media> media;
    std::int32_t file_id = 0;  // the file a download fetches; 0 without one
};

MessageContent map_content(const nlohmann::json& content);

// Everything but the media source, which belongs to the client. A forward's
// origin is named through `names`.
Message map_message(const nlohmann::json& message, const PeerLookup& peers,
                    const OriginNames& names = {});

// The server's view of TDLib's user object (names, username rule, flags).
User map_user(const nlohmann::json& user);

}  // namespace orvanta::telegram
