// The history read bounded by a period of local days, over the stand-in:
// which messages it keeps and which pages it asks for.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "orvanta/export/pinned_zones.h"
#include "orvanta/rules/local_days.h"
#include "orvanta/telegram/gateway_fixture.h"
#include "orvanta/telegram/history_paging.h"

namespace orvanta::testing {
namespace {

using telegram::HistoryPeriod;

// Every request the stand-in receives goes to this file; the engine reads the
// variable once, when the process's first client is made, so it is set
// before any test runs.
const std::string trace_file = [] {
    const std::string file = std::filesystem::temp_directory_path().string() +
                             "/orvanta_period_trace_" + std::to_string(::getpid()) + ".txt";
    ::setenv("ORVANTA_STAND_IN_TRACE", file.c_str(), 1);
    return file;
}();

// The requests of one method traced from `from` (a size of the file) on.
std::vector<json> traced(const std::string& method, std::uintmax_t from)
{
    std::ifstream in(trace_file);
    in.seekg(static_cast<std::streamoff>(from));
    std::vector<json> requests;
    for (std::string line; std::getline(in, line);) {
        const auto space = line.find(' ');
        if (space == std::string::npos || line.compare(space + 1, 1, ">") != 0) {
            continue;
        }
        const auto brace = line.find('{', space);
        if (brace == std::string::npos) {
            continue;
        }
        json request = json::parse(line.substr(brace), nullptr, false);
        if (request.is_object() && request.value("@type", "") == method) {
            request.erase("@extra");
            requests.push_back(std::move(request));
        }
    }
    return requests;
}

// The file goes with the process.
const struct TraceRemoval {
    ~TraceRemoval()
    {
        std::error_code ignored;
        std::filesystem::remove(trace_file, ignored);
    }
} trace_removal;

std::uintmax_t trace_size()
{
    std::error_code ignored;
    const auto size = std::filesystem::file_size(trace_file, ignored);
    return ignored ? 0 : size;
}

// 29.02.2024 00:00:00 UTC.
constexpr std::int64_t feb_29 = 1709164800;
constexpr std::int64_t day = 86400;

// The news channel with posts of these dates, newest first, ids from 1 up.
json world_of(const std::vector<std::int64_t>& dates, int page_size)
{
    json world = rich_world();
    json posts = json::array();
    for (std::size_t i = dates.size(); i-- > 0;) {
        posts.push_back({{"id", static_cast<std::int64_t>(i) + 1},
                         {"date", dates[i]},
                         {"text", "пост " + std::to_string(i + 1)}});
    }
    world["chats"][0]["messages"] = posts;
    world["history_page_size"] = page_size;
    // Pages that take a moment, so that each next one is asked for on arrival.
    world["latency_ms"] = {{"getChatHistory", 2}};
    return world;
}

// Posts at the edges of the days from 29.02 to 03.03.2024 (UTC).
const std::vector<std::int64_t> edge_dates = {
    feb_29 + day - 1,          // 1: 29.02 23:59:59
    feb_29 + day,              // 2: 01.03 00:00:00
    feb_29 + day + day / 2,    // 3: 01.03 12:00:00
    feb_29 + 2 * day - 1,      // 4: 01.03 23:59:59
    feb_29 + 2 * day,          // 5: 02.03 00:00:00
    feb_29 + 2 * day + 36000,  // 6: 02.03 10:00:00
    feb_29 + 3 * day + 36000,  // 7: 03.03 10:00:00
};

HistoryPeriod period_of(std::optional<CalendarDay> start, std::optional<CalendarDay> end,
                        const TimeZone& zone)
{
    HistoryPeriod period;
    if (start) {
        period.first_second = local_day_bounds(*start, zone).first_second;
    }
    if (end) {
        period.last_second = local_day_bounds(*end, zone).last_second;
    }
    return period;
}

std::vector<std::int64_t> ids_of(const std::vector<Message>& messages)
{
    std::vector<std::int64_t> ids;
    for (const Message& message : messages) {
        ids.push_back(message.id);
    }
    return ids;
}

class GatewayPeriodTest : public GatewayTest {};

TEST_F(GatewayPeriodTest, KeepsTheMessagesOfThePeriodNewestFirstUpToTheCount)
{
    const PinnedZone utc(0);
    const CalendarDay feb29{2024, 2, 29};
    const CalendarDay mar1{2024, 3, 1};
    const CalendarDay mar2{2024, 3, 2};
    const CalendarDay mar3{2024, 3, 3};
    const struct {
        const char* name;
        std::optional<CalendarDay> start;
        std::optional<CalendarDay> end;
        std::int64_t limit;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"one day, its first and last second", mar1, mar1, 100, {4, 3, 2}},
        {"from a day on", mar2, std::nullopt, 100, {7, 6, 5}},
        {"up to a day", std::nullopt, mar1, 100, {4, 3, 2, 1}},
        {"two days", mar1, mar2, 100, {6, 5, 4, 3, 2}},
        {"the first day of the history", feb29, feb29, 100, {1}},
        {"the count ends the read inside the period", mar1, mar3, 3, {7, 6, 5}},
        {"the count ends it inside one day", mar1, mar1, 2, {4, 3}},
        {"an end before the first post", std::nullopt, CalendarDay{2024, 2, 28}, 100, {}},
        {"a period before the first post",
         CalendarDay{2024, 1, 1},
         CalendarDay{2024, 2, 28},
         100,
         {}},
        {"a period after the last post", CalendarDay{2024, 3, 4}, std::nullopt, 100, {}},
        {"no bounds", std::nullopt, std::nullopt, 100, {7, 6, 5, 4, 3, 2, 1}},
    };
    for (const int page_size : {1, 2, 30}) {
        auto gateway = signed_in_gateway(world_of(edge_dates, page_size));
        gateway->get_channel_data_from_link("news");
        for (const auto& expected : cases) {
            SCOPED_TRACE(::testing::Message() << expected.name << ", pages of " << page_size);
            const auto messages = gateway->get_messages(
                news_id, expected.limit, period_of(expected.start, expected.end, utc));
            EXPECT_EQ(ids_of(messages), expected.ids);
        }
    }
}

TEST_F(GatewayPeriodTest, ADayAcrossAChangeOfTheClocksOffsetKeepsItsOwnHours)
{
    // 31.03.2024 in central Europe: 23 hours, from 30.03 23:00 UTC (+1) to
    // 31.03 21:59:59 UTC (+2); 27.10.2024: 25 hours.
    const PinnedZone zone = central_europe_2024();
    const std::vector<std::int64_t> dates = {
        1711839599,  // 1: 30.03 23:59:59 local
        1711839600,  // 2: 31.03 00:00:00 local
        1711922399,  // 3: 31.03 23:59:59 local (+2)
        1711922400,  // 4: 01.04 00:00:00 local
        1729980000,  // 5: 27.10 00:00:00 local (+2)
        1730069999,  // 6: 27.10 23:59:59 local (+1)
        1730070000,  // 7: 28.10 00:00:00 local
    };
    const struct {
        CalendarDay day;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {{2024, 3, 31}, {3, 2}},  {{2024, 3, 30}, {1}},  {{2024, 4, 1}, {4}},
        {{2024, 10, 27}, {6, 5}}, {{2024, 10, 28}, {7}},
    };
    auto gateway = signed_in_gateway(world_of(dates, 2));
    gateway->get_channel_data_from_link("news");
    for (const auto& expected : cases) {
        SCOPED_TRACE(day_text(expected.day));
        EXPECT_EQ(ids_of(gateway->get_messages(news_id, 100,
                                               period_of(expected.day, expected.day, zone))),
                  expected.ids);
    }
}

TEST_F(GatewayPeriodTest, AnEndStartsTheReadAtItsDayAndNoNewerPageIsAskedFor)
{
    // Two years of posts, one a day; the period ends a year before the newest.
    std::vector<std::int64_t> dates;
    for (int i = 0; i < 730; ++i) {
        dates.push_back(feb_29 + i * day + 43200);
    }
    const PinnedZone utc(0);
    const CalendarDay end = local_day_of(dates[364], utc);
    const std::int64_t end_id = 365;
    // TDLib's id of that post: the server's number shifted by 20 bits.
    const std::int64_t end_td_id = end_id << 20;
    auto gateway = signed_in_gateway(world_of(dates, 30));
    gateway->get_channel_data_from_link("news");

    const auto before = trace_size();
    const auto messages = gateway->get_messages(news_id, 50, period_of(std::nullopt, end, utc));
    ASSERT_EQ(messages.size(), 50u);
    EXPECT_EQ(messages.front().id, end_id);
    EXPECT_EQ(messages.back().id, end_id - 49);

    const std::vector<json> by_date = traced("getChatMessageByDate", before);
    ASSERT_EQ(by_date.size(), 1u);
    EXPECT_EQ(by_date[0]["date"], local_day_bounds(end, utc).last_second);
    const std::vector<json> pages = traced("getChatHistory", before);
    ASSERT_FALSE(pages.empty());
    // The first page starts at the message found, taking it in.
    EXPECT_EQ(pages[0]["from_message_id"], end_td_id);
    EXPECT_EQ(pages[0]["offset"], -1);
    for (const json& page : pages) {
        EXPECT_NE(page["from_message_id"], 0) << page.dump();
        EXPECT_LE(page["from_message_id"].get<std::int64_t>(), end_td_id) << page.dump();
        EXPECT_LE(page["offset"].get<std::int64_t>(), 0) << page.dump();
    }
    // Pages of 1 (the first), 30 and 19 cover the count.
    EXPECT_LE(pages.size(), 4u);
}

TEST_F(GatewayPeriodTest, AStartEndsTheReadAtTheFirstOlderMessage)
{
    std::vector<std::int64_t> dates;
    for (int i = 0; i < 300; ++i) {
        dates.push_back(feb_29 + i * day);
    }
    const PinnedZone utc(0);
    auto gateway = signed_in_gateway(world_of(dates, 30));
    gateway->get_channel_data_from_link("news");
    // From the 291st day on: ten posts, then the first older one ends it.
    const auto before = trace_size();
    const auto messages = gateway->get_messages(
        news_id, 1000, period_of(local_day_of(dates[290], utc), std::nullopt, utc));
    EXPECT_EQ(messages.size(), 10u);
    EXPECT_EQ(messages.front().id, 300);
    EXPECT_EQ(messages.back().id, 291);
    const std::vector<json> pages = traced("getChatHistory", before);
    // The first page (1 post) and one of 30, which reaches past the start:
    // nothing older is asked for, not even ahead.
    EXPECT_EQ(pages.size(), 2u);
    EXPECT_TRUE(traced("getChatMessageByDate", before).empty());
}

TEST_F(GatewayPeriodTest, NoPeriodReadsAndAsksExactlyAsTheCountAlone)
{
    std::vector<std::int64_t> dates;
    for (int i = 0; i < 250; ++i) {
        dates.push_back(feb_29 + i * 3600);
    }
    auto gateway = signed_in_gateway(world_of(dates, 30));
    gateway->get_channel_data_from_link("news");
    for (const std::int64_t limit : {1, 100, 1000}) {
        SCOPED_TRACE(limit);
        auto before = trace_size();
        const auto plain = gateway->get_messages(news_id, limit);
        const std::vector<json> plain_pages = traced("getChatHistory", before);
        before = trace_size();
        const auto open = gateway->get_messages(news_id, limit, HistoryPeriod{});
        EXPECT_EQ(ids_of(open), ids_of(plain));
        EXPECT_EQ(traced("getChatHistory", before), plain_pages);
        EXPECT_TRUE(traced("getChatMessageByDate", before).empty());
        for (const json& page : plain_pages) {
            EXPECT_EQ(page["offset"], 0);
        }
    }
}

TEST_F(GatewayPeriodTest, TheReadReachedIsToldAfterEveryPage)
{
    std::vector<std::int64_t> told;
    auto options_with = options();
    set_world(world_of(edge_dates, 2));
    store_session();
    options_with.on_messages_reached = [&](std::int64_t date) { told.push_back(date); };
    TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", options_with);
    gateway.auth();
    gateway.get_channel_data_from_link("news");
    const PinnedZone utc(0);
    ASSERT_EQ(
        gateway.get_messages(news_id, 100, period_of(CalendarDay{2024, 3, 2}, std::nullopt, utc))
            .size(),
        3u);
    ASSERT_FALSE(told.empty());
    // Dates only go back, and the last one told is the first older post's.
    EXPECT_TRUE(std::is_sorted(told.rbegin(), told.rend()));
    EXPECT_EQ(told.back(), edge_dates[3]);
}

}  // namespace
}  // namespace orvanta::testing
