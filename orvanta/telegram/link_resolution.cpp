/*
 * Turns a pasted reference into a TDLib chat object. resolve_chat first lets TDLib classify the
 * text as an internal link, and falls back to a bare name and then to a number when TDLib does not
 * recognise it. Whatever yields a chat id goes through chat_by_id, which loads the account's chat
 * lists and asks once more if the chat is unknown. Failures leave as exceptions, either TDLib's
 * own or a runtime error with a readable reason.
 */
#include "orvanta/telegram/link_resolution.h"

#include <exception>
#include <regex>
#include <stdexcept>

#include "core/text_rules.h"
#include "orvanta/telegram/chat_ids.h"
#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {

namespace {

using nlohmann::json;

json request_chat_by_username(TdClient& client, const std::string& username)
{
    return client.request(requests::search_public_chat(username));
}

void load_chat_lists(TdClient& client)
{
    for (const char* list : {"chatListMain", "chatListArchive"}) {
        // Each call loads the next part of the list; 404 says it is complete.
        for (int part = 0; part < 1000; ++part) {
            try {
                client.request(requests::load_chats(list, 100));
            } catch (const TdError& error) {
                if (error.code() == 404) {
                    // Leaves the inner loop only, so the archive list is still loaded after the
                    // main one. The cap of 1000 parts ends the loop even if 404 never comes.
                    break;
                }
                throw;
            }
        }
    }
}

json chat_from_link_info(TdClient& client, const json& info, const char* no_access)
{
    const std::int64_t chat_id = info.value("chat_id", std::int64_t{0});
    // A missing or zero chat id means that the link was understood but the account cannot open its
    // chat.
    if (chat_id == 0) {
        throw std::runtime_error(no_access);
    }
    return chat_by_id(client, chat_id);
}

json resolve_internal_link(TdClient& client, const json& link)
{
    const std::string type = link.value("@type", "");
    if (type == "internalLinkTypePublicChat") {
        return request_chat_by_username(client, link.value("chat_username", ""));
    }
    if (type == "internalLinkTypeBotStart" || type == "internalLinkTypeBotStartInGroup") {
        return request_chat_by_username(client, link.value("bot_username", ""));
    }
    if (type == "internalLinkTypeMessage") {
        const json info = client.request(requests::get_message_link_info(link.value("url", "")));
        return chat_from_link_info(client, info, "нет доступа к чату этой ссылки");
    }
    if (type == "internalLinkTypeChatInvite") {
        // Joining would change the account; only chats it is in are read.
        const json info =
            client.request(requests::check_chat_invite_link(link.value("invite_link", "")));
        return chat_from_link_info(client, info,
                                   "аккаунт не состоит в чате этой ссылки-приглашения");
    }
    throw std::runtime_error("ссылка не ведёт на канал или чат");
}

// A positive number may name a channel, a basic group or a user: the first
// that exists, in the order of chat_ids_for_server_id. When none does, the
// likeliest reading's failure says why.
json resolve_positive_id(TdClient& client, std::int64_t id)
{
    // For 5 the tries are -1000000000005, then -5, then a private chat with user 5. Only the first
    // failure is kept; an exception other than TdError ends the search at once.
    std::exception_ptr likeliest_failure;
    for (const std::int64_t chat_id : chat_ids_for_server_id(id)) {
        try {
            // A user's chat exists only once it is made.
            return chat_id > 0 ? client.request(requests::create_private_chat(chat_id))
                               : chat_by_id(client, chat_id);
        } catch (const TdError&) {
            if (!likeliest_failure) {
                likeliest_failure = std::current_exception();
            }
        }
    }
    // Never null here: the list has three ids, and each try either returned or failed with a
    // TdError that was caught.
    std::rethrow_exception(likeliest_failure);
}

}  // namespace

std::optional<std::string> bare_username(const std::string& reference)
{
    // One letter and 3 to 31 further characters make the 4 to 32 of a name. The whole text has to
    // match, and the captured group leaves out the @.
    static const std::regex pattern("@?([A-Za-z][A-Za-z0-9_]{3,31})");
    std::smatch match;
    if (!std::regex_match(reference, match, pattern)) {
        return std::nullopt;
    }
    return match[1].str();
}

std::optional<std::int64_t> numeric_chat_reference(const std::string& reference)
{
    // At most 15 digits keep stoll and the subtraction within 64 bits. The link t.me/c/1234567890
    // gives -1001234567890.
    static const std::regex private_link(
        "(?:https?://)?(?:t\\.me|telegram\\.me|telegram\\.dog)/c/([0-9]{1,15})/?",
        std::regex::icase);
    std::smatch match;
    if (std::regex_match(reference, match, private_link)) {
        return channel_chat_id(std::stoll(match[1].str()));
    }
    // Eighteen digits always fit a signed 64-bit integer, so stoll cannot overflow; it takes a
    // leading plus as well.
    static const std::regex number("[-+]?[0-9]{1,18}");
    if (std::regex_match(reference, number)) {
        return std::stoll(reference);
    }
    return std::nullopt;
}

json chat_by_id(TdClient& client, std::int64_t chat_id)
{
    try {
        return client.request(requests::get_chat(chat_id));
    } catch (const TdError& error) {
        // Only code 400 is treated as a chat not known yet. Other errors, which loading the lists
        // would not help, go to the caller.
        if (error.code() != 400) {
            throw;
        }
    }
    load_chat_lists(client);
    // Outside the try, so a second failure reaches the caller as it is.
    return client.request(requests::get_chat(chat_id));
}

json resolve_chat(TdClient& client, const std::string& reference)
{
    // TDLib's link parser does not trim.
    const std::string text = trim(reference);
    if (text.empty()) {
        throw std::runtime_error("ссылка на канал пуста");
    }
    std::optional<json> link;
    try {
        link = client.request(requests::get_internal_link_type(text));
    } catch (const TdError& error) {
        // 404 is taken to mean that the text is no internal link, which leaves link empty for the
        // readings below; other errors are real failures.
        if (error.code() != 404) {
            throw;
        }
    }
    if (link) {
        return resolve_internal_link(client, *link);
    }
    if (const auto username = bare_username(text)) {
        return request_chat_by_username(client, *username);
    }
    if (const auto chat_id = numeric_chat_reference(text)) {
        // A negative number is already a full chat id and is looked up directly, as is zero.
        return *chat_id > 0 ? resolve_positive_id(client, *chat_id) : chat_by_id(client, *chat_id);
    }
    throw std::runtime_error("не удалось распознать ссылку «" + text + "»");
}

}  // namespace orvanta::telegram
