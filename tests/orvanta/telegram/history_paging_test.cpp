// The paging rule of the history read: the reader and the request sent ahead
// on the receive thread ask it the same question, so its answers alone decide
// which pages the read asks for.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "orvanta/telegram/history_paging.h"
#include "orvanta/telegram/td_requests.h"

namespace orvanta::telegram {
namespace {

using nlohmann::json;

constexpr std::int64_t chat_id = -1001234567890;

json page_from(std::int64_t from_message_id, std::int64_t limit, std::int64_t offset = 0)
{
    return requests::get_chat_history(chat_id, from_message_id, limit, offset);
}

HistoryRead read(std::int64_t taken, std::int64_t oldest_id, std::int64_t last_page,
                 std::optional<std::int64_t> oldest_date = std::nullopt)
{
    return {
        .taken = taken, .oldest_id = oldest_id, .last_page = last_page, .oldest_date = oldest_date};
}

// 01.03.2024 00:00:00 and 31.03.2024 23:59:59 UTC.
constexpr std::int64_t march_first = 1709251200;
constexpr std::int64_t march_last = 1711929599;

TEST(HistoryPagingTest, TheFirstPageAsksForTheCountUpToAFullPage)
{
    const struct {
        std::int64_t limit;
        std::optional<json> first;
    } cases[] = {
        {1, page_from(0, 1)},      {91, page_from(0, 91)}, {100, page_from(0, 100)},
        {1000, page_from(0, 100)}, {0, std::nullopt},  // nothing wanted: nothing asked
        {-5, std::nullopt},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(HistoryPaging(chat_id, expected.limit).first(), expected.first) << expected.limit;
    }
}

TEST(HistoryPagingTest, TheNextPageStartsAtTheOldestMessageAndAsksForWhatTheCountLacks)
{
    const struct {
        std::int64_t limit;
        HistoryRead read;
        std::optional<json> next;
    } cases[] = {
        {100, read(1, 250, 1), page_from(250, 99)},
        {100, read(91, 160, 30), page_from(160, 9)},
        {1000, read(240, 11, 30), page_from(11, 100)},
        {1000, read(950, 51, 100), page_from(51, 50)},
        {100, read(99, 152, 1), page_from(152, 1)},
        // The count is reached, or passed by a page larger than asked for.
        {100, read(100, 151, 9), std::nullopt},
        {100, read(130, 121, 39), std::nullopt},
        // A page that added nothing is the beginning of the history.
        {1000, read(250, 0, 0), std::nullopt},
        {1000, read(0, 0, 0), std::nullopt},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "limit " << expected.limit << ", taken " << expected.read.taken
                     << ", last page " << expected.read.last_page);
        EXPECT_EQ(HistoryPaging(chat_id, expected.limit).next(expected.read), expected.next);
    }
}

TEST(HistoryPagingTest, AnEndIsFoundByDateAndItsMessageOpensTheFirstPage)
{
    const HistoryPaging ended(chat_id, 250,
                              {.first_second = std::nullopt, .last_second = march_last});
    EXPECT_EQ(ended.end_message(), requests::get_chat_message_by_date(chat_id, march_last));
    // Offset -1 takes the message found itself, and nothing newer.
    EXPECT_EQ(ended.first(777), page_from(777, 100, -1));
    EXPECT_EQ((*ended.first(777))["offset"], -1);
    // Without an end the read starts at the newest message, as always.
    const HistoryPaging open(chat_id, 250,
                             {.first_second = march_first, .last_second = std::nullopt});
    EXPECT_EQ(open.end_message(), std::nullopt);
    EXPECT_EQ(open.first(), page_from(0, 100));
    EXPECT_EQ(HistoryPaging(chat_id, 0, {.first_second = std::nullopt, .last_second = march_last})
                  .end_message(),
              std::nullopt);
}

TEST(HistoryPagingTest, APageReachingBeforeTheStartIsTheLast)
{
    const HistoryPaging paging(chat_id, 1000,
                               {.first_second = march_first, .last_second = march_last});
    const struct {
        std::optional<std::int64_t> oldest_date;
        std::optional<json> next;
    } cases[] = {
        {std::nullopt, page_from(40, 100)},  // no date known: the count and pages decide
        {march_last, page_from(40, 100)},    // at the end
        {march_first, page_from(40, 100)},   // the first second still lies inside
        {march_first - 1, std::nullopt},     // the last second of the day before
        {march_first - 86400 * 30, std::nullopt},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.oldest_date.value_or(-1));
        EXPECT_EQ(paging.next(read(200, 40, 100, expected.oldest_date)), expected.next);
    }
    EXPECT_TRUE(paging.before_start(march_first - 1));
    EXPECT_FALSE(paging.before_start(march_first));
    EXPECT_TRUE(paging.after_end(march_last + 1));
    EXPECT_FALSE(paging.after_end(march_last));
    // Without a period no date bounds anything.
    const HistoryPaging plain(chat_id, 1000);
    EXPECT_EQ(plain.next(read(200, 40, 100, 0)), page_from(40, 100));
    EXPECT_FALSE(plain.before_start(0));
    EXPECT_FALSE(plain.after_end(4102444800));
}

TEST(HistoryPagingTest, AMessageIsKeptWhileTheCountIsNotReached)
{
    const HistoryPaging paging(chat_id, 3);
    EXPECT_TRUE(paging.keeps(0));
    EXPECT_TRUE(paging.keeps(2));
    EXPECT_FALSE(paging.keeps(3));
    EXPECT_FALSE(paging.keeps(4));
    EXPECT_FALSE(HistoryPaging(chat_id, 0).keeps(0));
}

}  // namespace
}  // namespace orvanta::telegram
