#include "world.h"
#include "core/path_text.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>

#include "schema.h"

namespace stand_in {

namespace {

// Gives a reference into `object`, or to one shared null, so callers can loop over an absent list:
// null has size 0 and the body does not run. The reference is good only as long as `object` lives.
const Json& member_or_null(const Json& object, const char* name)
{
    // Allocated once and not freed, so the reference stays valid even while other statics are
    // destroyed at exit.
    static const Json& null_value = *new Json();
    if (object.is_object() && object.contains(name)) {
        return object[name];
    }
    return null_value;
}

// A misspelt member of the world would silently change a test's scenario, so it is an error.
void check_members(const Json& object, std::initializer_list<const char*> allowed,
                   const std::string& where)
{
    // Other types pass without an error, because a member of a chat may be a bare user id. Callers
    // that need an object check for it themselves.
    if (!object.is_object()) {
        return;
    }
    for (const auto& [key, value] : object.items()) {
        if (std::find_if(allowed.begin(), allowed.end(),
                         [&](const char* name) { return key == name; }) == allowed.end()) {
            throw WorldError(where + ": unknown member \"" + key + "\"");
        }
    }
}

// Rewrites the shorthands of a world user to TDLib's `user` and lets Schema fill in the rest.
// `entry` is a copy, so the caller's JSON stays as it was. The account, the "users" list and
// synthetic members all come through here and so accept the same shorthands.
Json user_object(Json entry, const std::string& where)
{
    if (!entry.is_object()) {
        throw WorldError(where + ": a user is an object");
    }
    // "username": "ann" becomes a usernames object with "ann" as both the active and the editable
    // name. An empty username is erased and adds no such object.
    if (entry.contains("username")) {
        const auto username = string_field(entry, "username");
        entry.erase("username");
        if (!username.empty()) {
            entry["usernames"] = {{"@type", "usernames"},
                                  {"active_usernames", Json::array({username})},
                                  {"editable_username", username}};
        }
    }
    if (entry.contains("type") && entry["type"].is_string()) {
        auto kind = entry["type"].get<std::string>();
        if (kind != "regular" && kind != "bot" && kind != "deleted" && kind != "unknown") {
            throw WorldError(where + ": user type is regular, bot, deleted or unknown");
        }
        // The check above lets only lower-case ASCII words through, so shifting the first letter
        // is enough: "bot" gives "userTypeBot".
        kind[0] = static_cast<char>(kind[0] - 'a' + 'A');
        entry["type"] = {{"@type", "userType" + kind}};
    }
    // The flags move from the user into one nested object. A flag that is present is carried over
    // even when false; with none of them, no object is added here.
    Json verification = Json::object();
    for (const char* flag : {"is_verified", "is_scam", "is_fake"}) {
        if (entry.contains(flag)) {
            verification[flag] = entry[flag];
            entry.erase(flag);
        }
    }
    if (!verification.empty()) {
        verification["@type"] = "verificationStatus";
        entry["verification_status"] = verification;
    }
    if (!entry.contains("have_access")) {
        entry["have_access"] = true;
    }
    entry["@type"] = "user";
    if (int_field(entry, "id") <= 0) {
        throw WorldError(where + ": a user needs a positive id");
    }
    // Schema's message cannot tell which entry of the world was being completed, so the place is
    // added here.
    try {
        return Schema::get().complete(entry, "user");
    } catch (const WorldError& error) {
        throw WorldError(where + ": " + error.what());
    }
}

ChatKind chat_kind(const std::string& text, const std::string& where)
{
    if (text == "channel") {
        return ChatKind::channel;
    }
    if (text == "supergroup") {
        return ChatKind::supergroup;
    }
    if (text == "basic_group") {
        return ChatKind::basic_group;
    }
    if (text == "private") {
        return ChatKind::private_chat;
    }
    throw WorldError(where + ": kind is channel, supergroup, basic_group or private");
}

// Accepts nothing at all (a plain member), a status object for Schema to complete, or one of the
// words below. Any other JSON type turns into an empty text and reaches the error at the end.
Json member_status(const Json& status, const std::string& where)
{
    if (status.is_null()) {
        return Schema::get().make("chatMemberStatusMember");
    }
    if (status.is_object()) {
        try {
            return Schema::get().complete(status, "ChatMemberStatus");
        } catch (const WorldError& error) {
            throw WorldError(where + ": " + error.what());
        }
    }
    const auto text = status.is_string() ? status.get<std::string>() : std::string();
    if (text == "member") {
        return Schema::get().make("chatMemberStatusMember");
    }
    if (text == "administrator") {
        return Schema::get().make("chatMemberStatusAdministrator");
    }
    if (text == "creator") {
        // is_member is separate from the status here and in the restricted case: TDLib can report
        // a creator or a restricted user who is outside the chat. The plain word means one who is
        // inside.
        return Schema::get().make("chatMemberStatusCreator", {{"is_member", true}});
    }
    if (text == "restricted") {
        return Schema::get().make("chatMemberStatusRestricted", {{"is_member", true}});
    }
    if (text == "left") {
        return Schema::get().make("chatMemberStatusLeft");
    }
    if (text == "banned") {
        return Schema::get().make("chatMemberStatusBanned");
    }
    throw WorldError(where +
                     ": status is member, administrator, creator, restricted, left or banned");
}

// Content types that are not in the table, messageText among them, get "documents".
std::string folder_of(const std::string& content_type)
{
    static const auto& folders = *new std::map<std::string, std::string>{
        {"messageDocument", "documents"},    {"messageVideo", "videos"},
        {"messageAudio", "music"},           {"messageVoiceNote", "voice"},
        {"messageVideoNote", "video_notes"}, {"messageAnimation", "animations"},
        {"messageSticker", "stickers"},      {"messagePhoto", "photos"}};
    const auto found = folders.find(content_type);
    return found == folders.end() ? "documents" : found->second;
}

// Must choose in the same order as file_bytes (text, base64, size), or the announced size would
// differ from the bytes served. Text is counted in bytes, not characters, and base64 is decoded to
// learn its length.
std::int64_t content_size(const Json& content)
{
    if (content.contains("text")) {
        return static_cast<std::int64_t>(string_field(content, "text").size());
    }
    if (content.contains("base64")) {
        // The id and size given here are placeholders: the base64 branch of file_bytes reads
        // neither.
        return static_cast<std::int64_t>(file_bytes(0, WorldFile{0, {}, {}, content}).size());
    }
    return int_field(content, "size");
}

// Registers each file object inside a raw message and gives it the size of its contents when it has
// none.
void collect_files(Json& node, const std::string& folder, const std::string& file_name,
                   World& world)
{
    // The walk goes down through arrays and objects and stops at each `file` object. A file met
    // twice shares one entry in world.files, where the later size and folder win.
    if (node.is_array()) {
        for (auto& element : node) {
            collect_files(element, folder, file_name, world);
        }
        return;
    }
    if (!node.is_object()) {
        return;
    }
    if (type_of(node) == "file") {
        const auto id = int_field(node, "id");
        if (id <= 0) {
            throw WorldError("a file needs a positive id");
        }
        // Finds the entry made from the world's "files" or adds a new one, so a file may be
        // described by a message alone.
        auto& file = world.files[id];
        std::int64_t size = int_field(node, "size");
        // A size in the message wins. Otherwise the listed contents decide, and without contents
        // expected_size does. Writing the result back to the node keeps the message and
        // world.files in agreement.
        if (size == 0) {
            size = file.content.is_null() ? int_field(node, "expected_size")
                                          : content_size(file.content);
            node["size"] = size;
        }
        file.size = size;
        file.folder = folder;
        // A mention without a name leaves the name from an earlier mention in place.
        if (!file_name.empty()) {
            file.file_name = file_name;
        }
        return;
    }
    // The nearest name above a file wins. In a document object with "file_name": "a.pdf" the file
    // sits one level deeper, so the name travels down as an argument; objects without a name pass
    // on the one they were given.
    const auto name = string_field(node, "file_name", file_name);
    for (auto& [key, member] : node.items()) {
        collect_files(member, folder, name, world);
    }
}

}  // namespace

// Expands the shorthands of a raw message and has Schema complete it. `chat` must already have its
// kind and chat_id, and world.me must be read, since the default sender comes from them.
Json complete_message(Json entry, const WorldChat& chat, const World& world,
                      const std::string& where)
{
    if (!entry.is_object()) {
        throw WorldError(where + ": a message is an object or null");
    }
    const auto server_id = int_field(entry, "id");
    if (server_id <= 0) {
        throw WorldError(where + ": a message needs a positive id");
    }
    // TDLib's message ids are server ids shifted left by 20 bits, so server id 3 becomes 3145728.
    // The world must give the plain server id; one that is already shifted would be shifted again.
    entry["id"] = server_id << 20;
    entry["chat_id"] = chat.chat_id;
    // "text" replaces any content given beside it. This step and the next one make sure that a
    // content object exists before the caption is put into it.
    if (entry.contains("text")) {
        entry["content"] = {{"@type", "messageText"}, {"text", entry["text"]}};
        entry.erase("text");
    }
    if (!entry.contains("content")) {
        entry["content"] = {{"@type", "messageText"}, {"text", ""}};
    }
    if (entry.contains("caption")) {
        entry["content"]["caption"] = entry["caption"];
        entry.erase("caption");
    }
    // The first match decides: sender_user_id, sender_chat_id, a full sender_id, then a default,
    // which is the chat itself in a channel and the account's user elsewhere.
    if (entry.contains("sender_user_id")) {
        entry["sender_id"] = {{"@type", "messageSenderUser"}, {"user_id", entry["sender_user_id"]}};
        entry.erase("sender_user_id");
    } else if (entry.contains("sender_chat_id")) {
        entry["sender_id"] = {{"@type", "messageSenderChat"}, {"chat_id", entry["sender_chat_id"]}};
        entry.erase("sender_chat_id");
    } else if (!entry.contains("sender_id")) {
        if (chat.kind == ChatKind::channel) {
            entry["sender_id"] = {{"@type", "messageSenderChat"}, {"chat_id", chat.chat_id}};
        } else {
            entry["sender_id"] = {{"@type", "messageSenderUser"},
                                  {"user_id", int_field(world.me, "id")}};
        }
    }
    if (!entry.contains("is_channel_post")) {
        entry["is_channel_post"] = chat.kind == ChatKind::channel;
    }
    entry["@type"] = "message";
    try {
        return Schema::get().complete(entry, "message");
    } catch (const WorldError& error) {
        throw WorldError(where + ": " + error.what());
    }
}

namespace {

WorldChat chat_of(const Json& entry, World& world, const std::string& where)
{
    if (!entry.is_object()) {
        throw WorldError(where + ": a chat is an object");
    }
    check_members(entry,
                  {"kind", "id", "title", "username", "invite_hash", "is_member", "is_admin",
                   "archived", "known", "has_hidden_members", "date", "member_count",
                   "member_ceiling", "members", "messages", "synthetic"},
                  where);
    if (entry.contains("synthetic") && (entry.contains("messages") || entry.contains("members"))) {
        throw WorldError(where + ": \"synthetic\" stands instead of \"messages\" and \"members\"");
    }
    WorldChat chat;
    chat.kind = chat_kind(string_field(entry, "kind", "channel"), where);
    chat.id = int_field(entry, "id");
    if (chat.id <= 0) {
        throw WorldError(where + ": a chat needs its positive server id");
    }
    chat.chat_id = chat_id_of(chat.kind, chat.id);
    chat.title = string_field(entry, "title");
    if (chat.kind == ChatKind::private_chat) {
        const auto* user = world.user(chat.id);
        if (user == nullptr) {
            throw WorldError(where + ": a private chat's id must be a user of \"users\"");
        }
        chat.title = string_field(*user, "first_name");
        if (const auto last = string_field(*user, "last_name"); !last.empty()) {
            chat.title += " " + last;
        }
    }
    chat.username = string_field(entry, "username");
    chat.invite_hash = string_field(entry, "invite_hash");
    chat.is_member = bool_field(entry, "is_member", true);
    chat.is_admin = bool_field(entry, "is_admin");
    chat.archived = bool_field(entry, "archived");
    chat.known = bool_field(entry, "known");
    chat.has_hidden_members = bool_field(entry, "has_hidden_members");
    chat.date = int_field(entry, "date", 1600000000);
    if (entry.contains("synthetic")) {
        chat.synthetic = parse_synthetic(entry["synthetic"], where + ".synthetic");
        // Two file ids a post, after every file the world lists and every earlier synthetic chat.
        chat.synthetic->first_file_id = world.next_synthetic_file_id;
        world.next_synthetic_file_id += 2 * chat.synthetic->posts;
        if (chat.synthetic->statistics) {
            for (const auto& emoji : synthetic_custom_emoji()) {
                world.custom_emoji.emplace(emoji.id, emoji.emoji);
            }
        }
        if (world.next_synthetic_file_id > std::int64_t{0x7FFFFFFF}) {
            throw WorldError(where + ".synthetic: too many posts for TDLib's 32-bit file ids");
        }
    }
    const std::int64_t listed_ceiling = chat.synthetic                   ? chat.synthetic->members
                                        : chat.kind == ChatKind::channel ? 200
                                                                         : 10000;
    chat.member_ceiling = int_field(entry, "member_ceiling", listed_ceiling);
    const auto& members = member_or_null(entry, "members");
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& raw = members[i];
        const auto place = where + ".members[" + std::to_string(i) + "]";
        check_members(raw, {"user_id", "chat_id", "status", "joined_chat_date", "inviter_user_id"},
                      place);
        WorldMember member;
        if (raw.is_number_integer()) {
            member.member_id = {{"@type", "messageSenderUser"}, {"user_id", raw}};
        } else if (raw.is_object() && raw.contains("chat_id")) {
            member.member_id = {{"@type", "messageSenderChat"},
                                {"chat_id", int_field(raw, "chat_id")}};
        } else if (raw.is_object() && raw.contains("user_id")) {
            member.member_id = {{"@type", "messageSenderUser"},
                                {"user_id", int_field(raw, "user_id")}};
        } else {
            throw WorldError(place +
                             ": a member is a user id or an object with user_id or chat_id");
        }
        member.status = member_status(member_or_null(raw, "status"), place);
        member.joined_chat_date = int_field(raw, "joined_chat_date");
        member.inviter_user_id = int_field(raw, "inviter_user_id");
        chat.members.push_back(std::move(member));
    }
    chat.member_count = int_field(
        entry, "member_count",
        chat.synthetic ? chat.synthetic->members : static_cast<std::int64_t>(chat.members.size()));
    const auto& messages = member_or_null(entry, "messages");
    std::int64_t previous = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto place = where + ".messages[" + std::to_string(i) + "]";
        if (messages[i].is_null()) {
            chat.messages.emplace_back();
            continue;
        }
        Json raw = messages[i];
        if (raw.is_object() && raw.contains("content")) {
            collect_files(raw["content"], folder_of(type_of(raw["content"])), "", world);
        }
        auto message = complete_message(std::move(raw), chat, world, place);
        const auto id = int_field(message, "id");
        if (previous != 0 && id >= previous) {
            throw WorldError(place + ": messages are listed newest first, with distinct ids");
        }
        previous = id;
        chat.messages.emplace_back(std::move(message));
    }
    return chat;
}

// Reads an entry of "errors" or of "flood_waits"; `flood` selects which members are allowed, which
// are required and which defaults apply.
Fault fault_of(const Json& entry, bool flood, const std::string& where)
{
    if (!entry.is_object() || string_field(entry, "method").empty()) {
        throw WorldError(where + ": needs a \"method\"");
    }
    if (flood) {
        check_members(entry, {"method", "seconds", "after_calls", "times", "match"}, where);
    } else {
        check_members(entry,
                      {"method", "code", "message", "malformed", "after_calls", "times", "match"},
                      where);
    }
    Fault fault;
    fault.method = string_field(entry, "method");
    fault.flood = flood;
    if (entry.contains("match")) {
        fault.match = entry["match"];
    }
    fault.after_calls = static_cast<int>(int_field(entry, "after_calls"));
    // Without "times" a flood wait gets 1 and an error gets -1.
    fault.times = static_cast<int>(int_field(entry, "times", flood ? 1 : -1));
    if (flood) {
        // -1 marks a missing or non-numeric value, so the single check below rejects those
        // together with negative numbers. Zero seconds is accepted.
        fault.seconds = entry.contains("seconds") && entry["seconds"].is_number()
                            ? entry["seconds"].get<double>()
                            : -1;
        if (fault.seconds < 0) {
            throw WorldError(where + ": needs \"seconds\"");
        }
    } else {
        fault.code = static_cast<int>(int_field(entry, "code", 400));
        fault.message = string_field(entry, "message");
        fault.malformed = entry.contains("malformed") && entry["malformed"].is_boolean() &&
                          entry["malformed"].get<bool>();
        if (fault.message.empty() && !fault.malformed) {
            throw WorldError(where + ": needs a \"message\"");
        }
    }
    return fault;
}

// A value that is not a number gives the fallback, just like an absent one, and raises no error.
double number_field(const Json& object, const char* name, double fallback)
{
    const auto& value = member_or_null(object, name);
    return value.is_number() ? value.get<double>() : fallback;
}

// Without an "account" object nothing in `world` is touched, has_account included.
void read_account(const Json& source, World& world)
{
    const auto& account = member_or_null(source, "account");
    if (!account.is_object()) {
        return;
    }
    check_members(account,
                  {"user", "phone_number", "code", "code_type", "password", "password_hint",
                   "needs_registration"},
                  "account");
    world.has_account = true;
    Json user = member_or_null(account, "user");
    if (user.is_null()) {
        user = {{"id", 100}, {"first_name", "Test"}};
    }
    world.me = user_object(user, "account.user");
    // The number of the account wins over the one of its user, and only its digits are kept.
    world.phone_digits =
        digits_of(string_field(account, "phone_number", string_field(world.me, "phone_number")));
    // A user with a number of its own keeps it as written. Reading a string here relies on
    // user_object having completed the user.
    if (world.me["phone_number"].get<std::string>().empty()) {
        world.me["phone_number"] = world.phone_digits;
    }
    world.code = string_field(account, "code", "12345");
    world.code_type = string_field(account, "code_type", world.code_type);
    if (account.contains("password") && account["password"].is_string()) {
        world.password = account["password"].get<std::string>();
    }
    world.password_hint = string_field(account, "password_hint");
    world.needs_registration = bool_field(account, "needs_registration");
    // Stored after the number is filled in, so this copy has it too. A later "users" entry with
    // the same id replaces the copy but not world.me.
    world.users[int_field(world.me, "id")] = world.me;
}

}  // namespace

// The result points into the World's own list, so it must not outlive the World; null means that
// no chat has this id.
const WorldChat* World::chat_by_chat_id(std::int64_t chat_id) const
{
    for (const auto& chat : chats) {
        if (chat.chat_id == chat_id) {
            return &chat;
        }
    }
    return nullptr;
}

// Members of synthetic chats are not looked up here; World::synthetic_user makes those.
const Json* World::user(std::int64_t user_id) const
{
    const auto found = users.find(user_id);
    return found == users.end() ? nullptr : &found->second;
}

// Listed files are tried first, then each synthetic chat in turn. A synthetic file gets a size,
// folder and name but no content, so file_bytes fills it with a repeated pattern.
std::optional<WorldFile> World::file(std::int64_t file_id) const
{
    if (const auto found = files.find(file_id); found != files.end()) {
        return found->second;
    }
    for (const auto& chat : chats) {
        if (!chat.synthetic) {
            continue;
        }
        if (auto made = synthetic_file(*chat.synthetic, file_id)) {
            WorldFile file;
            file.size = made->size;
            file.folder = made->folder;
            file.file_name = made->file_name;
            return file;
        }
    }
    return std::nullopt;
}

// The first synthetic chat with enough members answers. With chats of 50 and 200 members, id
// 10000120 is index 120: the first chat is passed over and the second one makes the user.
std::optional<Json> World::synthetic_user(std::int64_t user_id) const
{
    for (const auto& chat : chats) {
        if (chat.synthetic && user_id >= first_member_id &&
            user_id - first_member_id < chat.synthetic->members) {
            return user_object(stand_in::synthetic_user(*chat.synthetic, user_id - first_member_id),
                               "synthetic user " + std::to_string(user_id));
        }
    }
    return std::nullopt;
}

// "+49 30-12" gives "493012"; a text without digits gives an empty string.
std::string digits_of(const std::string& text)
{
    std::string digits;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    return digits;
}

// Maps a server id to TDLib's chat id, in which the kind shows: id 5 becomes -1000000000005 for a
// channel or supergroup, -5 for a basic group and stays 5 for a private chat.
std::int64_t chat_id_of(ChatKind kind, std::int64_t id)
{
    switch (kind) {
        case ChatKind::channel:
        case ChatKind::supergroup:
            return -1000000000000 - id;
        case ChatKind::basic_group:
            return -id;
        case ChatKind::private_chat:
            break;
    }
    return id;
}

// The same id and file give the same bytes at each call, so contents need not be kept.
std::string file_bytes(std::int64_t file_id, const WorldFile& file)
{
    const auto& content = file.content;
    if (content.is_object() && content.contains("text")) {
        return string_field(content, "text");
    }
    if (content.is_object() && content.contains("base64")) {
        static const std::string alphabet =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string bytes;
        unsigned buffer = 0;
        int bits = 0;
        // Each character adds 6 bits and a byte leaves as soon as 8 are there. "TQ==" brings 19
        // and 16: the 12 bits hold 1232, and 1232 >> 4 is 77, the letter M. The 4 bits left over
        // are dropped.
        for (const char c : string_field(content, "base64")) {
            const auto index = alphabet.find(c);
            // Padding, line breaks and other characters outside the alphabet are skipped, not
            // rejected.
            if (index == std::string::npos) {
                continue;
            }
            buffer = (buffer << 6) | static_cast<unsigned>(index);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                bytes += static_cast<char>((buffer >> bits) & 0xFF);
            }
        }
        return bytes;
    }
    // The clamp matters because a negative size would become a huge one as size_t.
    const auto size =
        static_cast<std::size_t>(std::max<std::int64_t>(0, int_field(content, "size", file.size)));
    auto pattern = string_field(content, "fill");
    // The pattern must not be empty, or the loop below would not end. Its default is one byte from
    // the id: files 1 and 2 differ, while 1 and 257 look alike.
    if (pattern.empty()) {
        pattern = std::string(1, static_cast<char>(file_id % 256));
    }
    std::string bytes;
    bytes.reserve(size);
    while (bytes.size() < size) {
        // The last piece is cut to fit: "abc" with size 7 gives "abcabca".
        bytes += pattern.substr(0, size - bytes.size());
    }
    return bytes;
}

namespace {

World::StatsPeriod stats_period_of(const Json& period)
{
    check_members(period, {"first_second", "last_second"}, "stats_period");
    World::StatsPeriod bounds;
    for (const auto& [name, bound] :
         {std::pair{"first_second", &bounds.first_second}, {"last_second", &bounds.last_second}}) {
        if (!period.is_object() || !period.contains(name)) {
            continue;
        }
        if (!period[name].is_number_integer()) {
            throw WorldError(std::string("stats_period.") + name +
                             ": a whole number of Unix seconds");
        }
        *bound = period[name].get<std::int64_t>();
    }
    return bounds;
}

}  // namespace

World parse_world(const Json& source)
{
    if (!source.is_object()) {
        throw WorldError("the world is a JSON object");
    }
    check_members(source,
                  {"account", "session", "network", "connect_ms", "time_scale", "latency_ms",
                   "history_first_page", "history_page_size", "flood_limit_seconds",
                   "latency_includes_work", "download_bytes_per_second", "users", "chats", "files",
                   "errors", "flood_waits", "proxy_record", "custom_emoji", "stats_period"},
                  "the world");
    World world;
    if (const auto& emoji = member_or_null(source, "custom_emoji"); !emoji.is_null()) {
        if (!emoji.is_object()) {
            throw WorldError("custom_emoji: an object of custom emoji ids with their emoji");
        }
        for (const auto& [key, value] : emoji.items()) {
            const auto id = as_int(Json(key)).value_or(0);
            if (id == 0 || !value.is_string()) {
                throw WorldError("custom_emoji." + key + ": a custom emoji id with its emoji text");
            }
            world.custom_emoji[id] = value.get<std::string>();
        }
    }
    if (const auto& files = member_or_null(source, "files"); files.is_object()) {
        for (const auto& [key, content] : files.items()) {
            const auto id = as_int(Json(key)).value_or(0);
            if (id <= 0 || !content.is_object()) {
                throw WorldError("files." + key + ": a positive file id with an object");
            }
            check_members(content, {"text", "base64", "fill", "size", "break_at"}, "files." + key);
            world.files[id].content = content;
            world.files[id].size = content_size(content);
        }
    }
    read_account(source, world);
    const auto& users = member_or_null(source, "users");
    for (std::size_t i = 0; i < users.size(); ++i) {
        auto user = user_object(users[i], "users[" + std::to_string(i) + "]");
        world.users[int_field(user, "id")] = user;
    }
    const auto& session = member_or_null(source, "session");
    check_members(session, {"signed_in", "revoked"}, "session");
    if (session.is_object() && session.contains("signed_in") && session["signed_in"].is_boolean()) {
        world.session_signed_in = session["signed_in"].get<bool>();
    }
    world.revoked = bool_field(session, "revoked");
    world.unreachable = string_field(source, "network", "ok") == "unreachable";
    world.proxy_record = string_field(source, "proxy_record");
    world.time_scale = number_field(source, "time_scale", 1.0);
    if (const auto& latency = member_or_null(source, "latency_ms"); latency.is_object()) {
        for (const auto& [method, ms] : latency.items()) {
            world.latency_ms[method] = ms.is_number() ? ms.get<double>() : 0;
        }
    }
    world.connect_ms = number_field(source, "connect_ms", 0);
    world.history_first_page = static_cast<int>(int_field(source, "history_first_page", 1));
    world.history_page_size = static_cast<int>(int_field(source, "history_page_size", 100));
    world.flood_limit_seconds = number_field(source, "flood_limit_seconds", 60);
    world.latency_includes_work = bool_field(source, "latency_includes_work");
    world.download_bytes_per_second = number_field(source, "download_bytes_per_second", 0);
    world.stats_period = stats_period_of(member_or_null(source, "stats_period"));
    const auto& chats = member_or_null(source, "chats");
    for (std::size_t i = 0; i < chats.size(); ++i) {
        world.chats.push_back(chat_of(chats[i], world, "chats[" + std::to_string(i) + "]"));
    }
    const auto& errors = member_or_null(source, "errors");
    for (std::size_t i = 0; i < errors.size(); ++i) {
        world.faults.push_back(fault_of(errors[i], false, "errors[" + std::to_string(i) + "]"));
    }
    const auto& floods = member_or_null(source, "flood_waits");
    for (std::size_t i = 0; i < floods.size(); ++i) {
        world.faults.push_back(fault_of(floods[i], true, "flood_waits[" + std::to_string(i) + "]"));
    }
    return world;
}

World load_world(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw WorldError("cannot read " + orvanta::path_text(path));
    }
    // Both kinds of error leave as a WorldError with the path in front, such as "world.json:
    // chats[2].messages[0]: a message needs a positive id".
    try {
        return parse_world(Json::parse(file));
    } catch (const Json::exception& error) {
        throw WorldError(orvanta::path_text(path) + ": " + error.what());
    } catch (const WorldError& error) {
        throw WorldError(orvanta::path_text(path) + ": " + error.what());
    }
}

}  // namespace stand_in
