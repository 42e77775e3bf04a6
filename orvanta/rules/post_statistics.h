#pragma once

// What an analyst reads from a channel's posts, as plain values: the texts of
// a post's reactions and forward origin, its link, and the summary's table by
// local day with the posts that were read most. No workbook here; the columns
// and sheets take these as they are.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvanta/rules/local_days.h"
#include "orvanta/telegram/telegram_records.h"

namespace orvanta {

// The emoji of each custom emoji whose sticker is known, by its id.
using CustomEmojiNames = std::unordered_map<std::int64_t, std::string>;

inline constexpr std::string_view paid_reaction_text = "⭐";
inline constexpr std::string_view unknown_custom_emoji_text = "свой эмодзи";

// A reaction as a person sees it: the emoji itself, "⭐" for a paid one, a
// custom emoji as the emoji of its sticker or "свой эмодзи" when none is known.
std::string reaction_text(const Reaction& reaction, const CustomEmojiNames& custom_emoji);

// "{reaction} {count}" joined by "; ", by count from high to low, ties in
// TDLib's order; reactions that come out as the same text are shown once with
// their counts added. Reactions that nobody gave are left out; empty when none.
std::string reactions_text(const std::vector<Reaction>& reactions,
                           const CustomEmojiNames& custom_emoji);

// Every reaction's count added up (held at the largest int64).
std::int64_t reactions_total(const std::vector<Reaction>& reactions);

// The custom emoji the messages react with, each once, in the order first met:
// what getCustomEmojiStickers is asked about.
std::vector<std::int64_t> custom_emoji_ids(const std::vector<Message>& messages);

// A channel's or group's title, followed by " @{username}" when it has one; a
// person's first and last name; the name a hidden person left.
std::string forward_origin_text(const ForwardOrigin& origin);

// https://t.me/{username}/{post id} for a channel with a public username, else
// https://t.me/c/{channel id}/{post id} (the server's ids).
std::string post_link(const std::optional<std::string>& username, std::int64_t channel_id,
                      std::int64_t post_id);

// One local day of the summary: its posts and what they gathered. Counts a
// post has not (no interaction info, no discussion group) add nothing.
struct DayTotals {
    CalendarDay day;
    std::int64_t posts = 0;
    std::int64_t views = 0;
    std::int64_t forwards = 0;
    std::int64_t reactions = 0;
    std::int64_t comments = 0;
};

// Every local day from the oldest to the newest message, oldest first, days
// without a message as zeros. Messages without a date belong to no day.
std::vector<DayTotals> daily_totals(const std::vector<Message>& messages, const TimeZone& zone);

// The days' counts added up (each held at the largest int64); its day is the
// first one's.
DayTotals period_totals(const std::vector<DayTotals>& days);

// The indexes of the messages with the most views, most first (ties: the
// newer first); messages without a view count take no place, so there may be
// fewer than `count`.
std::vector<std::size_t> top_by_views(const std::vector<Message>& messages, std::size_t count = 10);

}  // namespace orvanta
