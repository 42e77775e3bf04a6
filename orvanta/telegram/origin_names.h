#pragma once

// The names of the chats and people that forwarded posts came from, looked
// up through the client that delivered the posts: each one once a run,
// however many posts name it.

#include <memory>
#include <optional>
#include <string>

#include "core/td_client.h"
#include "orvanta/telegram/record_mapping.h"

namespace orvanta::telegram {

// A chat's title from what the client knows (updateNewChat), else getChat;
// a supergroup's or channel's public username through getSupergroup, which
// TDLib answers from the object it sent with the chat. A person's names from
// updateUser, else getUser. Whatever TDLib refuses (a chat the account cannot
// see) reads as unknown; a stopped run still throws. Safe to call from any
// thread.
OriginNames origin_names(std::shared_ptr<TdClient> client);

// The primary public username of a channel or supergroup (TDLib's chat
// object), through getSupergroup; nothing for other chats, for one without a
// public username, or where TDLib refuses.
std::optional<std::string> public_username(TdClient& client, const nlohmann::json& chat);

}  // namespace orvanta::telegram
