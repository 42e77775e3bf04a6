#pragma once

// TDLib's objects rebuilt into the records a run reads, in the view of
// Telegram's server API: server message ids, peers, senders, media kinds and
// document attributes as the server sends them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "orvanta/telegram_records.h"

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

struct MessageContent {
    std::string text;  // text or caption as the server holds it
    std::optional<Media> media;
    std::int32_t file_id = 0;  // the file a download fetches; 0 without one
};

MessageContent map_content(const nlohmann::json& content);

// Everything but the media source, which belongs to the client.
Message map_message(const nlohmann::json& message, const PeerLookup& peers);

// The server's view of TDLib's user object (names, username rule, flags).
User map_user(const nlohmann::json& user);

}  // namespace orvanta::telegram
