#pragma once

// Every request the gateway sends to TDLib, built in one place so that a test
// can send each kind to the real library and see that it is understood. The
// client's own (start-up, options, proxy, closing) are in core/td_requests.h.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvanta::telegram::requests {

nlohmann::json get_internal_link_type(const std::string& link);
nlohmann::json search_public_chat(const std::string& username);
nlohmann::json get_message_link_info(const std::string& url);
nlohmann::json check_chat_invite_link(const std::string& invite_link);
nlohmann::json get_chat(std::int64_t chat_id);
// list: "chatListMain" or "chatListArchive".
nlohmann::json load_chats(std::string_view list, int limit);
nlohmann::json create_private_chat(std::int64_t user_id);
nlohmann::json get_chat_history(std::int64_t chat_id, std::int64_t from_message_id,
                                std::int64_t limit);
nlohmann::json get_supergroup_members(std::int64_t supergroup_id, std::int64_t offset, int limit);
nlohmann::json get_basic_group_full_info(std::int64_t basic_group_id);
nlohmann::json get_supergroup(std::int64_t supergroup_id);
// The last message of the chat sent no later than `date` (Unix seconds).
nlohmann::json get_chat_message_by_date(std::int64_t chat_id, std::int64_t date);
// TDLib takes at most 200 ids a request.
nlohmann::json get_custom_emoji_stickers(const std::vector<std::int64_t>& custom_emoji_ids);
nlohmann::json get_user(std::int64_t user_id);
nlohmann::json get_me();
nlohmann::json download_file(std::int32_t file_id);
nlohmann::json cancel_download_file(std::int32_t file_id);
nlohmann::json delete_file(std::int32_t file_id);

}  // namespace orvanta::telegram::requests
