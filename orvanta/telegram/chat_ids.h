#pragma once

// TDLib numbers chats by kind, the server by the id within the kind: a user
// keeps its id, a basic group is its id negated, a channel (supergroup) is
// -1000000000000 minus its id, and secret chats lie below -2000000000000.

#include <array>
#include <cstdint>

namespace orvanta::telegram {

inline constexpr std::int64_t zero_channel_chat_id = -1'000'000'000'000;
inline constexpr std::int64_t zero_secret_chat_id = -2'000'000'000'000;

constexpr std::int64_t channel_chat_id(std::int64_t channel_id)
{
    return zero_channel_chat_id - channel_id;
}

constexpr std::int64_t basic_group_chat_id(std::int64_t basic_group_id)
{
    return -basic_group_id;
}

constexpr bool is_basic_group_chat_id(std::int64_t chat_id)
{
    return chat_id < 0 && chat_id > zero_channel_chat_id;
}

constexpr bool is_channel_chat_id(std::int64_t chat_id)
{
    return chat_id < zero_channel_chat_id && chat_id > zero_secret_chat_id;
}

// The server's id within the kind, for a channel's chat id.
constexpr std::int64_t channel_id_of_chat(std::int64_t chat_id)
{
    return zero_channel_chat_id - chat_id;
}

// The chats a bare server id may name, the likeliest first for a program
// that exports channels: a channel, a basic group, a user. Every lookup of
// a bare id tries them in this order.
constexpr std::array<std::int64_t, 3> chat_ids_for_server_id(std::int64_t id)
{
    return {channel_chat_id(id), basic_group_chat_id(id), id};
}

}  // namespace orvanta::telegram
