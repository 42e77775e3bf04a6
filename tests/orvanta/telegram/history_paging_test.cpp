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

json page_from(std::int64_t from_message_id, std::int64_t limit)
{
    return requests::get_chat_history(chat_id, from_message_id, limit);
}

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
        {100, {.taken = 1, .oldest_id = 250, .last_page = 1}, page_from(250, 99)},
        {100, {.taken = 91, .oldest_id = 160, .last_page = 30}, page_from(160, 9)},
        {1000, {.taken = 240, .oldest_id = 11, .last_page = 30}, page_from(11, 100)},
        {1000, {.taken = 950, .oldest_id = 51, .last_page = 100}, page_from(51, 50)},
        {100, {.taken = 99, .oldest_id = 152, .last_page = 1}, page_from(152, 1)},
        // The count is reached, or passed by a page larger than asked for.
        {100, {.taken = 100, .oldest_id = 151, .last_page = 9}, std::nullopt},
        {100, {.taken = 130, .oldest_id = 121, .last_page = 39}, std::nullopt},
        // A page that added nothing is the beginning of the history.
        {1000, {.taken = 250, .oldest_id = 0, .last_page = 0}, std::nullopt},
        {1000, {.taken = 0, .oldest_id = 0, .last_page = 0}, std::nullopt},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "limit " << expected.limit << ", taken " << expected.read.taken
                     << ", last page " << expected.read.last_page);
        EXPECT_EQ(HistoryPaging(chat_id, expected.limit).next(expected.read), expected.next);
    }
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
