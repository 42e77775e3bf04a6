// Chats and users: resolution of names and links, the chat list, and the updates that introduce
// every object before a response names it.

#include <algorithm>

#include "client.h"
#include "links.h"
#include "schema.h"

namespace stand_in {

namespace {

// Channels and supergroups share one id space and one chat id form, so lookups treat them alike
// and is_channel tells them apart.
bool is_supergroup(const WorldChat& chat)
{
    return chat.kind == ChatKind::channel || chat.kind == ChatKind::supergroup;
}

bool user_has_username(const Json& user, const std::string& wanted)
{
    const auto& usernames = user["usernames"];
    if (!usernames.is_object()) {
        return false;
    }
    for (const auto& name : usernames["active_usernames"]) {
        if (ascii_lower(name.get<std::string>()) == wanted) {
            return true;
        }
    }
    return false;
}

// Adds a minimum length to the validity check: "abc" is refused at once, "abcd" goes on to
// is_valid_username.
bool plausible_username(const std::string& name)
{
    return name.size() >= 4 && is_valid_username(name);
}

}  // namespace

// ---- objects ----

Json Client::user_object(std::int64_t user_id) const
{
    // The order sets precedence: the signed-in account comes from me() even if world_.users also
    // lists it, then listed users, then synthetic ones. The last resort is a bare user, so callers
    // get an object for any id.
    if (user_id == int_field(me(), "id")) {
        return me();
    }
    if (const auto* user = world_.user(user_id)) {
        return *user;
    }
    if (auto user = world_.synthetic_user(user_id)) {
        return std::move(*user);
    }
    return Schema::get().make(
        "user", {{"id", user_id}, {"have_access", true}, {"type", {{"@type", "userTypeRegular"}}}});
}

// The chat's own id and the id inside its type differ for groups: a channel with id 123 has
// chat_id -1000000000123 but supergroup_id 123. For a private chat both are the user id.
Json Client::chat_object(const WorldChat& chat) const
{
    Json type;
    switch (chat.kind) {
        case ChatKind::channel:
        case ChatKind::supergroup:
            type = {{"@type", "chatTypeSupergroup"},
                    {"supergroup_id", chat.id},
                    {"is_channel", chat.kind == ChatKind::channel}};
            break;
        case ChatKind::basic_group:
            type = {{"@type", "chatTypeBasicGroup"}, {"basic_group_id", chat.id}};
            break;
        case ChatKind::private_chat:
            type = {{"@type", "chatTypePrivate"}, {"user_id", chat.id}};
            break;
    }
    return Schema::get().make("chat",
                              {{"id", chat.chat_id}, {"type", type}, {"title", chat.title}});
}

namespace {

// Admin is tested first, so a chat flagged as both admin and member reports administrator.
Json own_status(const WorldChat& chat)
{
    if (chat.is_admin) {
        return {{"@type", "chatMemberStatusAdministrator"}};
    }
    if (chat.is_member) {
        return {{"@type", "chatMemberStatusMember"}};
    }
    return {{"@type", "chatMemberStatusLeft"}};
}

}  // namespace

Json Client::supergroup_object(const WorldChat& chat) const
{
    Json fields = {{"id", chat.id},
                   {"date", chat.date},
                   {"status", own_status(chat)},
                   {"member_count", chat.member_count},
                   {"is_channel", chat.kind == ChatKind::channel}};
    // A chat without a username gets no usernames field from here, rather than a list holding an
    // empty name.
    if (!chat.username.empty()) {
        fields["usernames"] = {{"active_usernames", Json::array({chat.username})},
                               {"editable_username", chat.username}};
    }
    return Schema::get().make("supergroup", fields);
}

Json Client::basic_group_object(const WorldChat& chat) const
{
    return Schema::get().make("basicGroup", {{"id", chat.id},
                                             {"member_count", chat.member_count},
                                             {"status", own_status(chat)},
                                             {"is_active", true}});
}

// ---- lookups ----

const WorldChat* Client::find_chat(std::int64_t chat_id) const
{
    // The world's own chats take precedence. extra_chats_ holds those made on demand by
    // chat_for_sender and private_chat.
    if (const auto* chat = world_.chat_by_chat_id(chat_id)) {
        return chat;
    }
    for (const auto& chat : extra_chats_) {
        if (chat.chat_id == chat_id) {
            return &chat;
        }
    }
    return nullptr;
}

// A chat is known once it has been announced, or when the world marks it so from the start. In the
// second case no update may have gone out yet, so callers still need announce_chat before they
// answer.
const WorldChat* Client::known_chat(std::int64_t chat_id) const
{
    const auto* chat = find_chat(chat_id);
    if (chat != nullptr && (known_chats_.contains(chat_id) || chat->known)) {
        return chat;
    }
    return nullptr;
}

const WorldChat* Client::chat_by_supergroup(std::int64_t supergroup_id) const
{
    // Passing ChatKind::channel covers supergroups as well, since both map to the same chat id
    // form. The sent_supergroups_ test hides a group until its updateSupergroup has gone out.
    const auto* chat = find_chat(chat_id_of(ChatKind::channel, supergroup_id));
    return chat != nullptr && is_supergroup(*chat) && sent_supergroups_.contains(supergroup_id)
               ? chat
               : nullptr;
}

const WorldChat* Client::chat_by_basic_group(std::int64_t basic_group_id) const
{
    // The same rule as for supergroups: the group has to exist, be of the right kind and have been
    // sent already.
    const auto* chat = find_chat(chat_id_of(ChatKind::basic_group, basic_group_id));
    return chat != nullptr && chat->kind == ChatKind::basic_group &&
                   sent_basic_groups_.contains(basic_group_id)
               ? chat
               : nullptr;
}

// Finds the chat or creates one from the id alone, so a message can name a sender the world does
// not list. The range gives the kind: -1000000000123 becomes channel 123, -45 becomes basic group
// 45, and 77 becomes the private chat with user 77. Groups made here have no title and are not
// joined.
const WorldChat& Client::chat_for_sender(std::int64_t chat_id)
{
    if (const auto* chat = find_chat(chat_id)) {
        return *chat;
    }
    WorldChat chat;
    if (chat_id < -1000000000000) {
        chat.kind = ChatKind::channel;
        chat.id = -1000000000000 - chat_id;
    } else if (chat_id < 0) {
        chat.kind = ChatKind::basic_group;
        chat.id = -chat_id;
    } else {
        return private_chat(chat_id);
    }
    chat.chat_id = chat_id;
    chat.is_member = false;
    // Appending to a deque leaves references to its elements valid, so chats handed out earlier
    // survive. A vector could move them and leave those references dangling.
    extra_chats_.push_back(std::move(chat));
    return extra_chats_.back();
}

// A private chat's id equals its user's id, which is why find_chat can take user_id directly. The
// title is composed once, at creation: "Ann" and "Lee" give "Ann Lee", while an empty last name
// leaves no trailing space.
const WorldChat& Client::private_chat(std::int64_t user_id)
{
    if (const auto* chat = find_chat(user_id)) {
        return *chat;
    }
    const auto user = user_object(user_id);
    WorldChat chat;
    chat.kind = ChatKind::private_chat;
    chat.id = user_id;
    chat.chat_id = user_id;
    chat.title = string_field(user, "first_name");
    if (const auto last = string_field(user, "last_name"); !last.empty()) {
        chat.title += " " + last;
    }
    chat.is_member = false;
    extra_chats_.push_back(std::move(chat));
    return extra_chats_.back();
}

// ---- updates before responses ----

void Client::announce_user(std::int64_t user_id)
{
    // insert reports true just for the first insertion, so each user is sent once per client. Ids
    // of zero or below are skipped, which lets callers pass an optional field such as
    // via_bot_user_id without testing it.
    if (user_id > 0 && sent_users_.insert(user_id).second) {
        update_one("updateUser", "user", user_object(user_id));
    }
}

// Sends what the chat refers to before the chat itself: the supergroup, basic group or user first,
// then updateNewChat, so the application can resolve the id inside the chat's type. A chat already
// in known_chats_ sends nothing.
void Client::announce_chat(const WorldChat& chat)
{
    if (known_chats_.contains(chat.chat_id)) {
        return;
    }
    switch (chat.kind) {
        case ChatKind::channel:
        case ChatKind::supergroup:
            // Groups are tracked apart from chats, because get_supergroup and get_basic_group ask
            // whether the group object was sent.
            if (sent_supergroups_.insert(chat.id).second) {
                update_one("updateSupergroup", "supergroup", supergroup_object(chat));
            }
            break;
        case ChatKind::basic_group:
            if (sent_basic_groups_.insert(chat.id).second) {
                update_one("updateBasicGroup", "basic_group", basic_group_object(chat));
            }
            break;
        case ChatKind::private_chat:
            announce_user(chat.id);
            break;
    }
    known_chats_.insert(chat.chat_id);
    update_one("updateNewChat", "chat", chat_object(chat));
}

// A sending chat may be created here by chat_for_sender, and is then announced like any other.
// Other sender types are ignored.
void Client::announce_sender(const Json& sender)
{
    if (type_of(sender) == "messageSenderUser") {
        announce_user(int_field(sender, "user_id"));
    } else if (type_of(sender) == "messageSenderChat") {
        announce_chat(chat_for_sender(int_field(sender, "chat_id")));
    }
}

void Client::announce_message(const Json& message)
{
    announce_sender(message["sender_id"]);
    announce_user(int_field(message, "via_bot_user_id"));
    // The origin of a forward is introduced like a sender, as TDLib does before the message.
    const auto& origin = message.contains("forward_info") && message["forward_info"].is_object()
                             ? message["forward_info"]["origin"]
                             : Json();
    const auto origin_type = type_of(origin);
    if (origin_type == "messageOriginUser") {
        announce_user(int_field(origin, "sender_user_id"));
    } else if (origin_type == "messageOriginChat" || origin_type == "messageOriginChannel") {
        const auto chat_id =
            int_field(origin, origin_type == "messageOriginChat" ? "sender_chat_id" : "chat_id");
        if (chat_id != 0) {
            announce_sender(Json{{"@type", "messageSenderChat"}, {"chat_id", chat_id}});
        }
    }
    const auto& content = message["content"];
    if (type_of(content) == "messageContact") {
        announce_user(int_field(content["contact"], "user_id"));
    }
}

// ---- methods ----

void Client::get_internal_link_type(const Json& request)
{
    const auto type = internal_link_type(string_field(request, "link"));
    if (!type) {
        fail(request, 404, "Not Found");
        return;
    }
    reply(request, Schema::get().complete(*type, "InternalLinkType"));
}

void Client::search_public_chat(const Json& request)
{
    const auto username = string_field(request, "username");
    if (!plausible_username(username)) {
        fail(request, 400, "USERNAME_INVALID");
        return;
    }
    const auto wanted = ascii_lower(username);
    for (const auto& chat : world_.chats) {
        if (is_supergroup(chat) && !chat.username.empty() && ascii_lower(chat.username) == wanted) {
            announce_chat(chat);
            reply(request, chat_object(chat));
            return;
        }
    }
    for (const auto& [user_id, user] : world_.users) {
        if (user_has_username(user, wanted)) {
            const auto& chat = private_chat(user_id);
            announce_chat(chat);
            reply(request, chat_object(chat));
            return;
        }
    }
    fail(request, 400, "USERNAME_NOT_OCCUPIED");
}

void Client::check_chat_invite_link(const Json& request)
{
    const auto hash = invite_hash(string_field(request, "invite_link"));
    if (!hash) {
        fail(request, 400, "Wrong invite link");
        return;
    }
    for (const auto& chat : world_.chats) {
        // The empty test keeps a chat without an invite link from matching.
        if (chat.invite_hash.empty() || chat.invite_hash != *hash) {
            continue;
        }
        std::string type = "inviteLinkChatTypeBasicGroup";
        if (chat.kind == ChatKind::channel) {
            type = "inviteLinkChatTypeChannel";
        } else if (chat.kind == ChatKind::supergroup) {
            type = "inviteLinkChatTypeSupergroup";
        }
        // Only a member learns the chat's id, and it is announced first. Anyone else gets chat_id
        // 0 with the title, type and member count, and the chat stays unknown to this client.
        if (chat.is_member) {
            announce_chat(chat);
        }
        reply(request, Schema::get().make("chatInviteLinkInfo",
                                          {{"chat_id", chat.is_member ? chat.chat_id : 0},
                                           {"type", {{"@type", type}}},
                                           {"title", chat.title},
                                           {"member_count", chat.member_count},
                                           {"is_public", !chat.username.empty()}}));
        return;
    }
    fail(request, 400, "INVITE_HASH_EXPIRED");
}

void Client::get_chat(const Json& request)
{
    const auto* chat = known_chat(int_field(request, "chat_id"));
    if (chat == nullptr) {
        fail(request, 400, "Chat not found");
        return;
    }
    // Has an effect just for chats the world marks as known but that have not been announced; for
    // the others it returns at once.
    announce_chat(*chat);
    reply(request, chat_object(*chat));
}

void Client::load_chats(const Json& request)
{
    const auto& list = request.contains("chat_list") ? request["chat_list"] : Json();
    // A missing or null list means the main list, as in TDLib.
    const auto list_type = list.is_null() ? std::string("chatListMain") : type_of(list);
    if (int_field(request, "limit") <= 0) {
        fail(request, 400, "Parameter limit must be positive");
        return;
    }
    auto limit = int_field(request, "limit");
    // Remembers per list what has been served, so each call continues where the last stopped. With
    // five main chats and a limit of 2, successive calls deliver 2, 2 and 1 chats, and the fourth
    // answers 404.
    auto& loaded = loaded_lists_[list_type];
    const bool archive = list_type == "chatListArchive";
    bool any = false;
    for (const auto& chat : world_.chats) {
        if (limit == 0) {
            break;
        }
        // Folders match no chat, so loading one ends in 404. For other lists, archived chats go to
        // the archive and the rest to any list that is not the archive.
        if (list_type == "chatListFolder" || !chat.is_member || chat.archived != archive ||
            loaded.contains(chat.chat_id)) {
            continue;
        }
        announce_chat(chat);
        // Inserted before the position is built, because order depends on the set's size: the
        // first chat gets 8999999, the second 8999998. TDLib sorts by descending order, so chats
        // keep the sequence of world_.chats.
        loaded.insert(chat.chat_id);
        update("updateChatPosition", {{"chat_id", chat.chat_id},
                                      {"position",
                                       {{"list", {{"@type", list_type}}},
                                        {"order", std::to_string(9000000 - loaded.size())}}}});
        --limit;
        any = true;
    }
    // In TDLib a 404 from loadChats means that all chats are loaded, so applications use it to end
    // their loop.
    if (!any) {
        fail(request, 404, "Not Found");
        return;
    }
    reply(request, Json{{"@type", "ok"}});
}

void Client::get_message_link_info(const Json& request)
{
    const auto link = message_link(string_field(request, "url"));
    if (!link) {
        fail(request, 400, "Invalid message link");
        return;
    }
    const WorldChat* chat = nullptr;
    if (!link->username.empty()) {
        for (const auto& candidate : world_.chats) {
            if (is_supergroup(candidate) && ascii_lower(candidate.username) == ascii_lower(link->username)) {
                chat = &candidate;
            }
        }
        if (chat == nullptr) {
            fail(request, 400, "USERNAME_NOT_OCCUPIED");
            return;
        }
    } else {
        chat = find_chat(chat_id_of(ChatKind::channel, link->channel_id));
        if (chat != nullptr && !chat->is_member && !known_chats_.contains(chat->chat_id)) {
            chat = nullptr;
        }
    }
    if (chat == nullptr) {
        reply(request, Schema::get().make("messageLinkInfo"));
        return;
    }
    announce_chat(*chat);
    Json message;
    for (const auto& entry : chat->messages) {
        if (entry && int_field(*entry, "id") == (link->post << 20)) {
            announce_message(*entry);
            message = message_for_output(*entry);
        }
    }
    reply(request, Schema::get().make("messageLinkInfo", {{"is_public", !link->username.empty()},
                                                          {"chat_id", chat->chat_id},
                                                          {"message", message}}));
}

void Client::get_user(const Json& request)
{
    const auto user_id = int_field(request, "user_id");
    // Just users already announced are found, even if the world lists others; the application must
    // have met the user through an earlier update.
    if (!sent_users_.contains(user_id)) {
        fail(request, 400, "User not found");
        return;
    }
    reply(request, user_object(user_id));
}

void Client::create_private_chat(const Json& request)
{
    const auto user_id = int_field(request, "user_id");
    // Without force, only a user this client has already seen is found, as TDLib does.
    if (user_id <= 0 || (!sent_users_.contains(user_id) &&
                         !(bool_field(request, "force") && world_.user(user_id)))) {
        fail(request, 400, "User not found");
        return;
    }
    // Creates the chat on first use and returns the same one afterwards. With force, the user also
    // has to be listed in the world, so an arbitrary id cannot produce a chat.
    const auto& chat = private_chat(user_id);
    announce_chat(chat);
    reply(request, chat_object(chat));
}

void Client::get_supergroup(const Json& request)
{
    // Finds only groups whose object was already sent, so an id the application guessed fails even
    // if the world has that group.
    const auto* chat = chat_by_supergroup(int_field(request, "supergroup_id"));
    if (chat == nullptr) {
        fail(request, 400, "Supergroup not found");
        return;
    }
    reply(request, supergroup_object(*chat));
}

// Follows get_supergroup, with the lookup limited to basic groups that were announced.
void Client::get_basic_group(const Json& request)
{
    const auto* chat = chat_by_basic_group(int_field(request, "basic_group_id"));
    if (chat == nullptr) {
        fail(request, 400, "Basic group not found");
        return;
    }
    reply(request, basic_group_object(*chat));
}

}  // namespace stand_in
