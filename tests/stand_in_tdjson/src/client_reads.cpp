// The reads: history pages and member lists, with the quirks of TDLib and the server's limits.

#include <algorithm>
#include <cctype>

#include "client.h"
#include "schema.h"

namespace stand_in {

namespace {

constexpr std::int64_t max_history_limit = 100;
constexpr std::int64_t max_member_limit = 200;
constexpr std::size_t max_custom_emoji_ids = 200;

// Case is folded byte by byte, so letters of several bytes in UTF-8 are not matched across case.
// An empty query matches every text. The lambda takes unsigned char because std::tolower is
// undefined for negative values.
bool contains_text(const std::string& text, const std::string& query)
{
    const auto lowered = [](std::string value) {
        std::transform(value.begin(), value.end(), value.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return value;
    };
    return lowered(text).find(lowered(query)) != std::string::npos;
}

}  // namespace

// Works on a copy, so the stored message keeps its own content while the output shows the files'
// download state at this moment.
Json Client::message_for_output(const Json& message)
{
    Json copy = message;
    refresh_files(copy["content"]);
    return copy;
}

void Client::get_chat_history(const Json& request)
{
    const auto chat_id = int_field(request, "chat_id");
    const auto* chat = known_chat(chat_id);
    if (chat == nullptr) {
        fail(request, 400, "Chat not found");
        return;
    }
    auto limit = int_field(request, "limit");
    const auto offset = int_field(request, "offset");
    const auto from = int_field(request, "from_message_id");
    if (limit <= 0) {
        fail(request, 400, "Parameter limit must be positive");
        return;
    }
    if (offset > 0) {
        fail(request, 400, "Parameter offset must be non-positive");
        return;
    }
    if (offset <= -max_history_limit) {
        fail(request, 400, "Parameter offset must be greater than -100");
        return;
    }
    if (offset < -limit) {
        fail(request, 400, "Parameter limit must be greater than or equal to -offset");
        return;
    }
    announce_chat(*chat);
    limit = std::min(limit, max_history_limit);
    Json page = Json::array();
    if (bool_field(request, "only_local")) {
        reply(request, Json{{"@type", "messages"}, {"total_count", 0}, {"messages", page}});
        return;
    }
    if (chat->synthetic) {
        synthetic_history(request, *chat, from, offset, limit);
        return;
    }
    const auto& entries = chat->messages;
    std::size_t start = 0;
    std::int64_t size = world_.history_page_size;
    if (from == 0) {
        // The first request of a chat's history gives only what TDLib already holds: the last
        // message.
        if (history_started_.insert(chat_id).second) {
            size = world_.history_first_page;
        }
    } else {
        // Older than from_message_id; entries right after it (nulls too) open the page.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] && int_field(*entries[i], "id") >= from) {
                start = i + 1;
            }
        }
        start -= std::min<std::size_t>(start, static_cast<std::size_t>(-offset));
    }
    const auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, std::min(limit, size)));
    for (std::size_t i = start; i < entries.size() && i < start + count; ++i) {
        if (entries[i]) {
            announce_message(*entries[i]);
        }
    }
    for (std::size_t i = start; i < entries.size() && i < start + count; ++i) {
        page.push_back(entries[i] ? message_for_output(*entries[i]) : Json());
    }
    note_history_page(page);
    const auto total = static_cast<std::int64_t>(page.size());
    reply(request,
          Json{{"@type", "messages"}, {"total_count", total}, {"messages", std::move(page)}});
}

// The same paging over posts made on demand: post i has server id posts - i.
void Client::synthetic_history(const Json& request, const WorldChat& chat, std::int64_t from,
                               std::int64_t offset, std::int64_t limit)
{
    const auto& channel = *chat.synthetic;
    std::int64_t start = 0;
    std::int64_t size = world_.history_page_size;
    if (from == 0) {
        if (history_started_.insert(chat.chat_id).second) {
            size = world_.history_first_page;
        }
    } else {
        // The first post older than from_message_id.
        const std::int64_t from_server_id = from >> 20;
        start = std::clamp<std::int64_t>(channel.posts - from_server_id + 1, 0, channel.posts);
        if ((from & ((std::int64_t{1} << 20) - 1)) != 0 && from_server_id < channel.posts) {
            start = std::clamp<std::int64_t>(channel.posts - from_server_id, 0, channel.posts);
        }
        start = std::max<std::int64_t>(0, start + offset);
    }
    const auto count = std::max<std::int64_t>(0, std::min(limit, size));
    Json page = Json::array();
    for (std::int64_t i = start; i < channel.posts && i < start + count; ++i) {
        Json message = complete_message(synthetic_post(channel, i), chat, world_,
                                        "synthetic post " + std::to_string(i));
        announce_message(message);
        page.push_back(message_for_output(message));
    }
    note_history_page(page);
    const auto total = static_cast<std::int64_t>(page.size());
    reply(request,
          Json{{"@type", "messages"}, {"total_count", total}, {"messages", std::move(page)}});
}

// The newest message sent no later than the date; TDLib answers 404 when there is none.
void Client::get_chat_message_by_date(const Json& request)
{
    const auto* chat = known_chat(int_field(request, "chat_id"));
    if (chat == nullptr) {
        fail(request, 400, "Chat not found");
        return;
    }
    announce_chat(*chat);
    const auto date = int_field(request, "date");
    std::optional<Json> found;
    if (chat->synthetic) {
        if (const auto index = synthetic_post_at(*chat->synthetic, date)) {
            found = complete_message(synthetic_post(*chat->synthetic, *index), *chat, world_,
                                     "synthetic post " + std::to_string(*index));
        }
    } else {
        for (const auto& entry : chat->messages) {
            if (entry && int_field(*entry, "date") <= date) {
                found = *entry;
                break;
            }
        }
    }
    if (!found) {
        fail(request, 404, "Not Found");
        return;
    }
    announce_message(*found);
    reply(request, message_for_output(*found));
}

// Only the stickers the world knows, in an order of the stand-in's own: TDLib promises none.
void Client::get_custom_emoji_stickers(const Json& request)
{
    const auto& ids = request.contains("custom_emoji_ids") ? request["custom_emoji_ids"] : Json();
    if (ids.is_array() && ids.size() > max_custom_emoji_ids) {
        fail(request, 400, "Too many custom emoji identifiers specified");
        return;
    }
    std::vector<std::int64_t> asked;
    for (const auto& value : ids.is_array() ? ids : Json::array()) {
        const auto id = as_int(value).value_or(0);
        if (id != 0 && std::find(asked.begin(), asked.end(), id) == asked.end()) {
            asked.push_back(id);
        }
    }
    Json stickers = Json::array();
    for (auto id = asked.rbegin(); id != asked.rend(); ++id) {
        const auto known = world_.custom_emoji.find(*id);
        if (known == world_.custom_emoji.end()) {
            continue;
        }
        const auto place =
            static_cast<std::int64_t>(std::distance(world_.custom_emoji.begin(), known));
        stickers.push_back(Schema::get().make(
            "sticker",
            {{"id", *id},
             {"width", 100},
             {"height", 100},
             {"emoji", known->second},
             {"format", {{"@type", "stickerFormatTgs"}}},
             {"full_type", {{"@type", "stickerFullTypeCustomEmoji"}, {"custom_emoji_id", *id}}},
             {"sticker", file_object(first_custom_emoji_file_id + place)}}));
    }
    reply(request, Schema::get().make("stickers", {{"stickers", std::move(stickers)}}));
}

void Client::get_supergroup_full_info(const Json& request)
{
    const auto* chat = chat_by_supergroup(int_field(request, "supergroup_id"));
    if (chat == nullptr) {
        fail(request, 400, "Supergroup not found");
        return;
    }
    // Counted from the listed members, whereas member_count is a figure of its own that can be
    // larger than the list.
    std::int64_t administrators = 0;
    for (const auto& member : chat->members) {
        const auto status = type_of(member.status);
        administrators +=
            status == "chatMemberStatusAdministrator" || status == "chatMemberStatusCreator" ? 1
                                                                                             : 0;
    }
    // Agrees with get_supergroup_members, which refuses a channel to anyone but an administrator.
    // A supergroup with hidden members is not refused there, but member_passes cuts its list down
    // to administrators and bots.
    const bool can_get_members =
        chat->is_admin || (chat->kind == ChatKind::supergroup && !chat->has_hidden_members);
    reply(request, Schema::get().make("supergroupFullInfo",
                                      {{"member_count", chat->member_count},
                                       {"administrator_count", administrators},
                                       {"can_get_members", can_get_members},
                                       {"has_hidden_members", chat->has_hidden_members},
                                       {"can_hide_members", chat->is_admin},
                                       {"is_all_history_available", true}}));
}

// Decides whether a member shows up under a filter for the current account. Someone who has left
// passes none of the filters, and someone banned passes just the banned one. A restricted member
// still counts as present.
bool Client::member_passes(const WorldChat& chat, const WorldMember& member,
                           const Json& filter) const
{
    const auto status = type_of(member.status);
    const bool administrator =
        status == "chatMemberStatusAdministrator" || status == "chatMemberStatusCreator";
    const bool present = status != "chatMemberStatusLeft" && status != "chatMemberStatusBanned";
    const auto user_id = int_field(member.member_id, "user_id");
    // Stands in when the user is not found, so the field lookups below need no null check. It is
    // allocated once and not destroyed, which avoids trouble with the order of destruction at
    // exit.
    static const Json& no_user = *new Json(Json::object());
    const auto* found = user_id > 0 ? world_.user(user_id) : nullptr;
    const auto& user = found != nullptr ? *found : no_user;
    // The test of found comes first because no_user has no type to read.
    const bool bot = found != nullptr && type_of(user["type"]) == "userTypeBot";
    // Applies before any filter, so a search or a contacts query cannot reveal a hidden member
    // either.
    if (chat.has_hidden_members && !chat.is_admin && !administrator && !bot) {
        return false;
    }
    // A missing filter means the recent list, which has no branch of its own and ends at the last
    // return, as does any kind not named here.
    const auto kind =
        filter.is_null() ? std::string("supergroupMembersFilterRecent") : type_of(filter);
    if (kind == "supergroupMembersFilterAdministrators") {
        return administrator;
    }
    if (kind == "supergroupMembersFilterBots") {
        return bot && present;
    }
    if (kind == "supergroupMembersFilterBanned") {
        return status == "chatMemberStatusBanned";
    }
    if (kind == "supergroupMembersFilterRestricted") {
        return status == "chatMemberStatusRestricted";
    }
    if (kind == "supergroupMembersFilterContacts") {
        return present && bool_field(user, "is_contact");
    }
    if (kind == "supergroupMembersFilterSearch" || kind == "supergroupMembersFilterMention") {
        const auto query = string_field(filter, "query");
        // usernames may be absent or null, and then the username is searched as empty text.
        const auto username = user.contains("usernames") && user["usernames"].is_object()
                                  ? string_field(user["usernames"], "editable_username")
                                  : std::string();
        return present && user_id > 0 &&
               (contains_text(string_field(user, "first_name"), query) ||
                contains_text(string_field(user, "last_name"), query) ||
                contains_text(username, query));
    }
    return present;
}

// Announces the sender first, so the client hears of the user or chat before the answer that
// refers to it. Callers build these objects just for the members they return.
Json Client::member_object(const WorldMember& member)
{
    announce_sender(member.member_id);
    return Schema::get().make("chatMember", {{"member_id", member.member_id},
                                             {"inviter_user_id", member.inviter_user_id},
                                             {"joined_chat_date", member.joined_chat_date},
                                             {"status", member.status}});
}

void Client::get_supergroup_members(const Json& request)
{
    const auto* chat = chat_by_supergroup(int_field(request, "supergroup_id"));
    if (chat == nullptr) {
        fail(request, 400, "Supergroup not found");
        return;
    }
    if (chat->kind == ChatKind::channel && !chat->is_admin) {
        fail(request, 400, "CHAT_ADMIN_REQUIRED");
        return;
    }
    const auto offset = int_field(request, "offset");
    // Capping leaves zero and negative limits as they are, so the check below still catches them.
    const auto limit = std::min(int_field(request, "limit"), max_member_limit);
    if (offset < 0) {
        fail(request, 400, "Parameter offset must be non-negative");
        return;
    }
    if (limit <= 0) {
        fail(request, 400, "Parameter limit must be positive");
        return;
    }
    // One arm is a temporary, so the result is a copy whose life the reference extends to the end
    // of the method.
    const auto& filter = request.contains("filter") ? request["filter"] : Json();
    if (chat->synthetic) {
        synthetic_members(request, *chat, filter, offset, limit);
        return;
    }
    // Holds pointers into chat->members, valid as long as that list is not changed while the page
    // is built.
    std::vector<const WorldMember*> listed;
    for (const auto& member : chat->members) {
        // The ceiling counts members that pass the filter, not those examined. If 500 pass and the
        // ceiling is 200, offset 150 with limit 100 gives 50 members, and offset 200 gives none.
        if (static_cast<std::int64_t>(listed.size()) >= chat->member_ceiling) {
            break;  // the server lists no more than this many
        }
        if (member_passes(*chat, member, filter)) {
            listed.push_back(&member);
        }
    }
    Json members = Json::array();
    for (auto i = offset; i < static_cast<std::int64_t>(listed.size()) && i < offset + limit; ++i) {
        members.push_back(member_object(*listed[static_cast<std::size_t>(i)]));
    }
    const bool recent = filter.is_null() || type_of(filter) == "supergroupMembersFilterRecent";
    // The recent list reports the full member count even where the ceiling hides part of it: with
    // 500 members and 200 listed the total is 500. A caller therefore cannot rely on reaching the
    // total by paging. Other filters report what they listed.
    const auto total = recent
                           ? std::max(chat->member_count, static_cast<std::int64_t>(listed.size()))
                           : static_cast<std::int64_t>(listed.size());
    reply(request,
          Json{{"@type", "chatMembers"}, {"total_count", total}, {"members", std::move(members)}});
}

// Every member of a synthetic channel is a plain member: the recent list holds them all (up to the
// ceiling), the other filters none.
void Client::synthetic_members(const Json& request, const WorldChat& chat, const Json& filter,
                               std::int64_t offset, std::int64_t limit)
{
    const bool recent = filter.is_null() || type_of(filter) == "supergroupMembersFilterRecent";
    // With any other filter listed is 0, so the loop makes nothing and the total is 0.
    const std::int64_t listed = recent ? std::min(chat.synthetic->members, chat.member_ceiling) : 0;
    Json members = Json::array();
    for (auto i = offset; i < listed && i < offset + limit; ++i) {
        WorldMember member;
        // The user id follows from the index alone, so the same offset gives the same members on
        // every call and pages do not overlap.
        member.member_id = {{"@type", "messageSenderUser"}, {"user_id", first_member_id + i}};
        member.status = Schema::get().make("chatMemberStatusMember");
        // Join dates rise by 60 per index: member 10 joined at the chat's date plus 600.
        member.joined_chat_date = chat.date + i * 60;
        members.push_back(member_object(member));
    }
    const auto total = recent ? std::max(chat.member_count, listed) : listed;
    reply(request,
          Json{{"@type", "chatMembers"}, {"total_count", total}, {"members", std::move(members)}});
}

void Client::get_basic_group_full_info(const Json& request)
{
    const auto* chat = chat_by_basic_group(int_field(request, "basic_group_id"));
    if (chat == nullptr) {
        fail(request, 400, "Basic group not found");
        return;
    }
    Json members = Json::array();
    // Stays 0 if no present member has the creator status.
    std::int64_t creator = 0;
    for (const auto& member : chat->members) {
        const auto status = type_of(member.status);
        // There is no paging or filter here, so those who left or were banned are dropped by hand,
        // and they are not announced either.
        if (status == "chatMemberStatusLeft" || status == "chatMemberStatusBanned") {
            continue;
        }
        if (status == "chatMemberStatusCreator") {
            creator = int_field(member.member_id, "user_id");
        }
        members.push_back(member_object(member));
    }
    reply(request, Schema::get().make("basicGroupFullInfo",
                                      {{"creator_user_id", creator}, {"members", members}}));
}

}  // namespace stand_in
