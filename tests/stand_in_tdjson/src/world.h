#pragma once

// The scripted Telegram a client talks to, read from the world file (README.md describes the
// format). Everything is turned into complete TDLib objects when the world is read, so a mistake in
// the file shows at once and names its place.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json_util.h"
#include "synthetic.h"

namespace stand_in {

enum class ChatKind { channel, supergroup, basic_group, private_chat };

struct WorldMember {
    Json member_id;  // messageSenderUser or messageSenderChat
    Json status;     // a ChatMemberStatus
    std::int64_t joined_chat_date = 0;
    std::int64_t inviter_user_id = 0;
};

struct WorldChat {
    ChatKind kind = ChatKind::channel;
    std::int64_t id = 0;       // the server's id
    std::int64_t chat_id = 0;  // TDLib's
    std::string title;
    std::string username;
    std::string invite_hash;
    bool is_member = true;
    bool is_admin = false;
    bool archived = false;
    bool known = false;
    bool has_hidden_members = false;
    std::int64_t member_count = 0;
    std::int64_t member_ceiling = 0;
    std::int64_t date = 0;
    std::vector<WorldMember> members;
    std::vector<std::optional<Json>>
        messages;  // newest first; nothing = an entry TDLib returns as null
    // Posts and members made up on demand instead of "messages" and "members".
    std::optional<SyntheticChannel> synthetic;
};

// Where and under which name a download of this file lands, and what it holds.
struct WorldFile {
    std::int64_t size = 0;
    std::string folder = "documents";
    std::string file_name;
    Json content;  // the world's "files" entry, or null
};

struct Fault {
    std::string method;
    Json match = Json::object();
    int after_calls = 0;
    int times = -1;  // -1: always
    bool flood = false;
    bool malformed = false;  // the answer arrives cut off, as text that is not JSON
    int code = 0;
    std::string message;
    double seconds = 0;
    int seen = 0;   // matching calls so far
    int fired = 0;  // answers given
};

struct World {
    bool has_account = false;
    Json me;  // the account's user object
    std::string phone_digits;
    std::string code;
    std::string code_type = "authenticationCodeTypeTelegramMessage";
    std::optional<std::string> password;
    std::string password_hint;
    bool needs_registration = false;

    std::optional<bool> session_signed_in;
    bool revoked = false;
    bool unreachable = false;
    double time_scale = 1.0;
    std::map<std::string, double> latency_ms;
    double connect_ms = 0;
    int history_first_page = 1;
    int history_page_size = 100;
    double flood_limit_seconds = 60;
    // Latency counts from the request: the stand-in's own work on the answer happens within it.
    bool latency_includes_work = false;
    // How fast one file arrives once its download has begun (after the latency), every file at
    // this rate however many are under way, as Telegram serves them; 0: at once.
    double download_bytes_per_second = 0;
    // Where addProxy appends each proxy it was given, one JSON line; empty: nowhere.
    std::string proxy_record;
    // The period a benchmark reads (Unix seconds, both included): the figures of
    // ORVANTA_STAND_IN_STATS count the history's messages served outside it.
    struct StatsPeriod {
        std::optional<std::int64_t> first_second;
        std::optional<std::int64_t> last_second;
    };
    StatsPeriod stats_period;

    std::map<std::int64_t, Json> users;
    std::vector<WorldChat> chats;
    std::map<std::int64_t, WorldFile> files;
    std::vector<Fault> faults;
    // Custom emoji the world knows, by id: the emoji of each one's sticker.
    std::map<std::int64_t, std::string> custom_emoji;
    // Where the files of the next synthetic chat start: clear of the ids a world file lists.
    std::int64_t next_synthetic_file_id = std::int64_t{1} << 30;

    const WorldChat* chat_by_chat_id(std::int64_t chat_id) const;
    const Json* user(std::int64_t user_id) const;
    // A listed file or one of a synthetic chat's.
    std::optional<WorldFile> file(std::int64_t file_id) const;
    // A member of a synthetic chat, as a complete user.
    std::optional<Json> synthetic_user(std::int64_t user_id) const;
};

// Where the stickers of custom emoji take their file ids from: clear of the world's own files.
inline constexpr std::int64_t first_custom_emoji_file_id = std::int64_t{1} << 29;

// A raw message of the world file (its shorthands) as TDLib's complete message in that chat.
Json complete_message(Json entry, const WorldChat& chat, const World& world,
                      const std::string& where);

// Reads a world file; throws WorldError naming what is wrong.
World load_world(const std::filesystem::path& path);
World parse_world(const Json& source);

// The bytes a download of this file writes.
std::string file_bytes(std::int64_t file_id, const WorldFile& file);

std::string digits_of(const std::string& text);
std::int64_t chat_id_of(ChatKind kind, std::int64_t id);

}  // namespace stand_in
