#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram::requests {

using nlohmann::json;

json get_internal_link_type(const std::string& link)
{
    return {{"@type", "getInternalLinkType"}, {"link", link}};
}

json search_public_chat(const std::string& username)
{
    return {{"@type", "searchPublicChat"}, {"username", username}};
}

json get_message_link_info(const std::string& url)
{
    return {{"@type", "getMessageLinkInfo"}, {"url", url}};
}

json check_chat_invite_link(const std::string& invite_link)
{
    return {{"@type", "checkChatInviteLink"}, {"invite_link", invite_link}};
}

json get_chat(std::int64_t chat_id)
{
    return {{"@type", "getChat"}, {"chat_id", chat_id}};
}

// The list is itself a TDLib object, so its type name is wrapped in a second pair of braces:
// "chatListMain" becomes {"@type": "chatListMain"}.
json load_chats(std::string_view list, int limit)
{
    return {{"@type", "loadChats"}, {"chat_list", {{"@type", list}}}, {"limit", limit}};
}

json create_private_chat(std::int64_t user_id)
{
    return {{"@type", "createPrivateChat"}, {"user_id", user_id}, {"force", false}};
}

// A from_message_id of 0 starts at the newest message. TDLib may return fewer messages than limit
// before the history ends, so a short page is no end mark.
json get_chat_history(std::int64_t chat_id, std::int64_t from_message_id, std::int64_t limit)
{
    // only_local would return nothing: no message database is kept.
    return {{"@type", "getChatHistory"},
            {"chat_id", chat_id},
            {"from_message_id", from_message_id},
            {"offset", 0},
            {"limit", limit},
            {"only_local", false}};
}

// Takes the bare supergroup id, not the chat id: chat -1001234567890 is supergroup 1234567890.
json get_supergroup_members(std::int64_t supergroup_id, std::int64_t offset, int limit)
{
    return {{"@type", "getSupergroupMembers"},
            {"supergroup_id", supergroup_id},
            {"filter", {{"@type", "supergroupMembersFilterRecent"}}},
            {"offset", offset},
            {"limit", limit}};
}

json get_basic_group_full_info(std::int64_t basic_group_id)
{
    return {{"@type", "getBasicGroupFullInfo"}, {"basic_group_id", basic_group_id}};
}

json get_supergroup(std::int64_t supergroup_id)
{
    return {{"@type", "getSupergroup"}, {"supergroup_id", supergroup_id}};
}

json get_chat_message_by_date(std::int64_t chat_id, std::int64_t date)
{
    return {{"@type", "getChatMessageByDate"}, {"chat_id", chat_id}, {"date", date}};
}

json get_custom_emoji_stickers(const std::vector<std::int64_t>& custom_emoji_ids)
{
    // int64 values travel as strings, as TDLib writes them itself.
    json ids = json::array();
    for (const std::int64_t id : custom_emoji_ids) {
        ids.push_back(std::to_string(id));
    }
    return {{"@type", "getCustomEmojiStickers"}, {"custom_emoji_ids", std::move(ids)}};
}

json get_user(std::int64_t user_id)
{
    return {{"@type", "getUser"}, {"user_id", user_id}};
}

json get_me()
{
    return {{"@type", "getMe"}};
}

// Offset 0 with limit 0 asks for the whole file, and 32 is TDLib's highest priority.
json download_file(std::int32_t file_id)
{
    // Synchronous: answered once the whole file is there (or the download failed).
    return {{"@type", "downloadFile"},
            {"file_id", file_id},
            {"priority", 32},
            {"offset", 0},
            {"limit", 0},
            {"synchronous", true}};
}

// With only_if_pending false, a download already under way is stopped too.
json cancel_download_file(std::int32_t file_id)
{
    return {{"@type", "cancelDownloadFile"}, {"file_id", file_id}, {"only_if_pending", false}};
}

// Removes TDLib's local copy only; the message keeps its file.
json delete_file(std::int32_t file_id)
{
    return {{"@type", "deleteFile"}, {"file_id", file_id}};
}

}  // namespace orvanta::telegram::requests
