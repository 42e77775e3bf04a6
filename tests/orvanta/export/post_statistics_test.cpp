// What a channel's posts sum up to: reaction and origin texts, links, the
// summary's days and its most read posts.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "orvanta/rules/post_statistics.h"
#include "pinned_zones.h"

namespace orvanta {
namespace {

using testing::hour;
using testing::PinnedZone;

constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();

Reaction emoji(const char* text, std::int64_t count)
{
    return {Reaction::Kind::emoji, text, 0, count};
}

Reaction custom(std::int64_t id, std::int64_t count)
{
    return {Reaction::Kind::custom_emoji, {}, id, count};
}

Reaction paid(std::int64_t count)
{
    return {Reaction::Kind::paid, {}, 0, count};
}

const CustomEmojiNames stickers = {{1001, "🚀"}, {1002, "👍"}, {1003, ""}};

TEST(PostStatistics, ReactionsAreShownMostFirstEachTextOnce)
{
    const struct {
        const char* name;
        std::vector<Reaction> reactions;
        const char* text;
    } cases[] = {
        {"none", {}, ""},
        {"each kind", {emoji("👍", 10), custom(1001, 4), paid(2)}, "👍 10; 🚀 4; ⭐ 2"},
        {"most first", {paid(1), emoji("😁", 3), emoji("🔥", 12)}, "🔥 12; 😁 3; ⭐ 1"},
        {"ties keep TDLib's order", {emoji("❤", 5), emoji("👍", 5), emoji("🔥", 7)}, "🔥 7; ❤ 5; 👍 5"},
        {"custom emoji without a known sticker are one text",
         {custom(77, 3), custom(78, 2), emoji("👍", 4)},
         "свой эмодзи 5; 👍 4"},
        {"a sticker with no emoji is no known sticker", {custom(1003, 1)}, "свой эмодзи 1"},
        {"a custom emoji that shows as an emoji joins it, then all are ordered",
         {emoji("👍", 3), emoji("🔥", 4), custom(1002, 2)},
         "👍 5; 🔥 4"},
        {"the joined text takes the place of its first reaction among ties",
         {emoji("🔥", 5), custom(1002, 2), emoji("👍", 3)},
         "🔥 5; 👍 5"},
        {"paid reactions are one text", {paid(1), paid(2)}, "⭐ 3"},
        {"reactions nobody gave are left out", {emoji("👍", 0), emoji("🔥", 1)}, "🔥 1"},
        {"counts added stay at the largest number",
         {emoji("👍", largest), custom(1002, 5)},
         "👍 9223372036854775807"},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(reactions_text(expected.reactions, stickers), expected.text) << expected.name;
    }
}

TEST(PostStatistics, ReactionTotalsAndTheCustomEmojiToAsk)
{
    EXPECT_EQ(reactions_total({}), 0);
    EXPECT_EQ(reactions_total({emoji("👍", 10), custom(1001, 4), paid(2)}), 16);
    EXPECT_EQ(reactions_total({emoji("👍", largest), paid(2)}), largest);

    std::vector<Message> messages(4);
    messages[0].reactions = {{custom(30, 1), emoji("👍", 2), custom(10, 3)}};
    messages[2].reactions = {{custom(10, 1), custom(20, 1), paid(4)}};
    messages[3].reactions.emplace();
    EXPECT_EQ(custom_emoji_ids(messages), (std::vector<std::int64_t>{30, 10, 20}));
    EXPECT_EQ(custom_emoji_ids({}), std::vector<std::int64_t>{});
}

TEST(PostStatistics, ForwardOriginsReadAsTheirNames)
{
    const auto chat = [](ForwardOrigin::Kind kind, const char* title,
                         std::optional<std::string> username) {
        ForwardOrigin origin;
        origin.kind = kind;
        origin.title = title;
        origin.username = std::move(username);
        return origin;
    };
    const auto person = [](const char* first, const char* last) {
        ForwardOrigin origin;
        origin.kind = ForwardOrigin::Kind::user;
        origin.first_name = first;
        origin.last_name = last;
        return origin;
    };
    ForwardOrigin hidden;
    hidden.kind = ForwardOrigin::Kind::hidden_user;
    hidden.sender_name = "Аноним";
    using Kind = ForwardOrigin::Kind;
    const struct {
        ForwardOrigin origin;
        const char* text;
    } cases[] = {
        {chat(Kind::channel, "Чужой канал", "foreign"), "Чужой канал @foreign"},
        {chat(Kind::channel, "Закрытый", std::nullopt), "Закрытый"},
        {chat(Kind::channel, "Закрытый", ""), "Закрытый"},
        {chat(Kind::channel, "", "foreign"), "@foreign"},
        {chat(Kind::chat, "Друзья", std::nullopt), "Друзья"},
        {person("Анна", "Петрова"), "Анна Петрова"},
        {person("Олег", ""), "Олег"},
        {person("", "Петрова"), "Петрова"},
        {person("", ""), ""},
        {hidden, "Аноним"},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(forward_origin_text(expected.origin), expected.text);
    }
}

TEST(PostStatistics, LinksNameThePublicUsernameOrTheChannelsNumber)
{
    EXPECT_EQ(post_link("news", 1234567890, 42), "https://t.me/news/42");
    EXPECT_EQ(post_link(std::nullopt, 1234567890, 7), "https://t.me/c/1234567890/7");
    EXPECT_EQ(post_link("", 1234567890, 7), "https://t.me/c/1234567890/7");
    EXPECT_EQ(post_link(std::nullopt, 9223372036854775807, 2147483647),
              "https://t.me/c/9223372036854775807/2147483647");
}

Message post(std::int64_t id, std::optional<std::int64_t> date, std::optional<std::int64_t> views,
             std::int64_t forwards = 0, std::optional<std::int64_t> replies = std::nullopt,
             std::vector<Reaction> reactions = {})
{
    Message message;
    message.id = id;
    message.date = date;
    if (views) {
        message.views = views;
        message.forwards = forwards;
        message.replies = replies;
        message.reactions = std::move(reactions);
    }
    return message;
}

// A compact row of the table: "01.03.2024 posts views forwards reactions comments".
std::vector<std::string> rows_of(const std::vector<DayTotals>& table)
{
    std::vector<std::string> rows;
    for (const DayTotals& day : table) {
        rows.push_back(day_text(day.day) + " " + std::to_string(day.posts) + " " +
                       std::to_string(day.views) + " " + std::to_string(day.forwards) + " " +
                       std::to_string(day.reactions) + " " + std::to_string(day.comments));
    }
    return rows;
}

TEST(PostStatistics, TheSummaryHasEveryLocalDayFromTheOldestPostOldestFirst)
{
    const PinnedZone moscow(3 * hour);
    // Newest first, as a run reads them; the local days of Moscow.
    const std::vector<Message> messages = {
        post(6, 1709553600, 100, 2, 5, {emoji("👍", 3), paid(1)}),  // 04.03 15:00
        post(5, 1709326800, 40, 1, 0),                             // 02.03 00:00:00
        post(4, 1709326799, 10, 0, std::nullopt, {custom(7, 2)}),  // 01.03 23:59:59
        post(3, 1709251200, std::nullopt),                         // 01.03 03:00, no counts
        post(2, std::nullopt, 999, 9, 9),                          // no date: no day
        post(1, 1709240400, 1),                                    // 01.03 00:00:00
    };
    EXPECT_EQ(rows_of(daily_totals(messages, moscow)),
              (std::vector<std::string>{"01.03.2024 3 11 0 2 0", "02.03.2024 1 40 1 0 0",
                                        "03.03.2024 0 0 0 0 0", "04.03.2024 1 100 2 4 5"}));
    EXPECT_EQ(rows_of(daily_totals(messages, PinnedZone(0))),
              (std::vector<std::string>{"29.02.2024 1 1 0 0 0", "01.03.2024 3 50 1 2 0",
                                        "02.03.2024 0 0 0 0 0", "03.03.2024 0 0 0 0 0",
                                        "04.03.2024 1 100 2 4 5"}))
        << "the same posts on other local days";
    EXPECT_TRUE(daily_totals({}, moscow).empty());
    EXPECT_TRUE(daily_totals({post(1, std::nullopt, 5)}, moscow).empty());
    EXPECT_EQ(rows_of(daily_totals({post(1, 1709326800, largest), post(2, 1709326801, 5)}, moscow)),
              (std::vector<std::string>{"02.03.2024 2 9223372036854775807 0 0 0"}));
}

TEST(PostStatistics, TopPostsByViewsTieNewerFirstAndSkipUncounted)
{
    std::vector<Message> messages;
    for (std::int64_t id = 1; id <= 12; ++id) {
        messages.push_back(post(id, 1709000000 + id * 60, id * 10));
    }
    messages.push_back(post(13, 1709000000, std::nullopt));  // no view count
    messages.push_back(post(14, 1709999999, 50));            // ties with post 5, newer
    messages.push_back(post(15, 1709000000 + 5 * 60, 50));   // ties with post 5, same date
    messages.push_back(post(16, std::nullopt, 120));         // ties with post 12, undated
    const auto ids = [&](const std::vector<std::size_t>& indexes) {
        std::vector<std::int64_t> result;
        for (const std::size_t i : indexes) {
            result.push_back(messages[i].id);
        }
        return result;
    };
    EXPECT_EQ(ids(top_by_views(messages)),
              (std::vector<std::int64_t>{12, 16, 11, 10, 9, 8, 7, 6, 14, 15}));
    EXPECT_EQ(ids(top_by_views(messages, 3)), (std::vector<std::int64_t>{12, 16, 11}));

    const std::vector<Message> few = {post(1, 1709000000, 5), post(2, 1709000000, std::nullopt),
                                      post(3, 1709000100, 5)};
    EXPECT_EQ(top_by_views(few), (std::vector<std::size_t>{2, 0}))
        << "fewer than ten when fewer have a view count";
    EXPECT_TRUE(top_by_views({post(1, 1, std::nullopt)}).empty());
}

}  // namespace
}  // namespace orvanta
