#pragma once

// Large channels made up on demand: a chat of the world may describe its posts and members by a
// seed and counts instead of listing them. Post i and member i are computed from (seed, i) alone
// whenever a request needs them, so a channel of a million posts costs the stand-in no memory of
// its own and the same seed always gives the same channel.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json_util.h"

namespace stand_in {

// The share of posts of each kind; the rest are plain texts.
struct SyntheticShares {
    double photo = 0.20;
    double document = 0.08;
    double link = 0.06;
    double video = 0.03;
    double poll = 0.01;
};

struct SyntheticChannel {
    std::uint64_t seed = 1;
    std::int64_t posts = 0;
    std::int64_t members = 0;
    std::int64_t text_chars = 350;  // mean characters of a text post; about 500 bytes a post
    std::int64_t document_min_bytes = 10'000;
    std::int64_t document_max_bytes = 20'000'000;  // sizes spread evenly on a log scale
    std::int64_t photo_min_bytes = 30'000;
    std::int64_t photo_max_bytes = 300'000;
    std::int64_t newest_date = 1709413629;  // the newest post; one post a few minutes before
    SyntheticShares shares;
    // Posts carry what a channel with a discussion group shows of each: comments, reactions of
    // every kind, edits, albums and forwards (views and forwards are always there).
    bool statistics = false;
    // Files of this channel have ids from here on (two per post).
    std::int64_t first_file_id = 0;
};

// The "synthetic" member of a chat (README.md); throws WorldError naming the place.
SyntheticChannel parse_synthetic(const Json& entry, const std::string& where);

// Post `index` (0 is the newest) as a raw world message: the shorthands of the world file with a
// complete content object. Its server id is posts - index.
Json synthetic_post(const SyntheticChannel& channel, std::int64_t index);

// The newest post sent no later than `date`, by its index; nothing when every post is newer.
std::optional<std::int64_t> synthetic_post_at(const SyntheticChannel& channel, std::int64_t date);

// The custom emoji that reactions of channels with statistics use, with the emoji of each.
struct SyntheticCustomEmoji {
    std::int64_t id;
    const char* emoji;
};
const std::vector<SyntheticCustomEmoji>& synthetic_custom_emoji();

// Bytes of the text or caption of post `index`, as the product would hold it.
std::int64_t synthetic_text_bytes(const SyntheticChannel& channel, std::int64_t index);

// Member `index` as a world user (id, names, username, phone, flags); ids from first_member_id.
inline constexpr std::int64_t first_member_id = 10'000'000;
Json synthetic_user(const SyntheticChannel& channel, std::int64_t index);

// A file of the channel: its size, folder and name, when file_id is one of its files.
struct SyntheticFile {
    std::int64_t size = 0;
    std::string folder;
    std::string file_name;
};
std::optional<SyntheticFile> synthetic_file(const SyntheticChannel& channel, std::int64_t file_id);

}  // namespace stand_in
