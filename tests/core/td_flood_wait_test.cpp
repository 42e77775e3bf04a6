// Flood waits: the rule alone with a played sleep and repeat, the wait
// shared by requests in flight over a library the test plays, then over the
// stand-in libtdjson, whose flood waits TDLib passes on as 429.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <thread>

#include "core/played_library.h"
#include "core/td_client_fixture.h"
#include "core/td_flood_wait.h"

namespace orvanta {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::failure_of;
using testing::news_channel;
using testing::PlayedLibrary;
using Clock = std::chrono::steady_clock;

json error_answer(int code, const std::string& message)
{
    return {{"@type", "error"}, {"code", code}, {"message", message}};
}

TEST(FloodWaitSeconds, ReadsTheWaitOfTooManyRequestsOnly)
{
    const struct {
        const char* message;
        std::optional<std::int64_t> seconds;
    } cases[] = {
        {"Too Many Requests: retry after 7", 7},
        {"Too Many Requests: retry after 86400", 86400},
        {"Too Many Requests: retry after ", std::nullopt},
        {"Too Many Requests: retry after x", std::nullopt},
        {"FLOOD_WAIT_7", std::nullopt},
        // Absurdly long waits stop growing instead of overflowing.
        {"Too Many Requests: retry after 99999999999999999999", 999'999'999},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(flood_wait_seconds(expected.message), expected.seconds) << expected.message;
    }
}

// The rule with a played clock, sleep and repeat: what is slept, what is
// announced, how often the request goes again, and what is thrown.
class FloodWaitRetryTest : public ::testing::Test {
protected:
    FloodWaitRetry rule(std::chrono::seconds threshold = 60s)
    {
        return FloodWaitRetry(
            threshold, [this](std::chrono::seconds wait) { announced.push_back(wait); }, {},
            [this] { return now; });
    }

    // A sleep that passes on the played clock at once, or is woken at once
    // by the closing client.
    FloodWaitRetry::Sleep sleep(bool sleeps_through = true)
    {
        return [this, sleeps_through](std::chrono::milliseconds wait) {
            slept.push_back(wait);
            if (sleeps_through) {
                now += wait;
            }
            return sleeps_through;
        };
    }

    json settle(json first, std::vector<json> repeats, std::chrono::seconds threshold = 60s,
                bool sleeps_through = true)
    {
        FloodWaitRetry retry = rule(threshold);
        return retry.settle("downloadFile", std::move(first), sleep(sleeps_through), [&] {
            json next = repeats.at(repeated);
            ++repeated;
            return next;
        });
    }

    FloodWaitRetry::Clock::time_point now{};
    std::vector<std::chrono::milliseconds> slept;
    std::vector<std::chrono::seconds> announced;
    std::size_t repeated = 0;
};

TEST_F(FloodWaitRetryTest, AnAnswerPassesUntouched)
{
    EXPECT_EQ(settle({{"@type", "ok"}}, {}), (json{{"@type", "ok"}}));
    EXPECT_TRUE(slept.empty());
    EXPECT_EQ(repeated, 0u);
}

TEST_F(FloodWaitRetryTest, WaitsWithinTheThresholdAreSleptThroughUntilAnAnswer)
{
    const json answer =
        settle(error_answer(429, "Too Many Requests: retry after 2"),
               {error_answer(429, "Too Many Requests: retry after 9"), {{"@type", "chat"}}});
    EXPECT_EQ(answer, (json{{"@type", "chat"}}));
    // One second more than ordered; only the long one is announced first.
    EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{3s, 10s}));
    EXPECT_EQ(announced, std::vector<std::chrono::seconds>{10s});
    EXPECT_EQ(repeated, 2u);
}

TEST_F(FloodWaitRetryTest, OtherErrorsAndLongerWaitsAreThrown)
{
    const struct {
        json answer;
        int code;
        const char* message;
    } cases[] = {
        {error_answer(400, "CHAT_ADMIN_REQUIRED"), 400, "CHAT_ADMIN_REQUIRED"},
        {error_answer(429, "Too Many Requests: retry after 61"), 429,
         "Too Many Requests: retry after 61"},
        {error_answer(429, "Too Many Requests"), 429, "Too Many Requests"},
    };
    for (const auto& expected : cases) {
        try {
            settle(expected.answer, {});
            ADD_FAILURE() << expected.message;
        } catch (const TdError& error) {
            EXPECT_EQ(error.code(), expected.code);
            EXPECT_STREQ(error.what(), expected.message);
        }
    }
    EXPECT_TRUE(slept.empty());
    EXPECT_EQ(repeated, 0u);
}

TEST_F(FloodWaitRetryTest, ASleepWokenByClosingAbortsTheRequest)
{
    EXPECT_EQ(failure_of([&] {
                  settle(error_answer(429, "Too Many Requests: retry after 1"), {}, 60s, false);
              }),
              "Request aborted");
    EXPECT_EQ(repeated, 0u);
}

// A wait ordered for one request holds back the requests of its kind, and
// no other kind, until it has run out; a longer wait ordered meanwhile wins.
TEST_F(FloodWaitRetryTest, AWaitHoldsBackItsKindUntilItRunsOut)
{
    FloodWaitRetry retry = rule();
    const auto flood = [&](const std::string& kind, int seconds) {
        std::vector<json> answers = {
            error_answer(429, "Too Many Requests: retry after " + std::to_string(seconds)),
            {{"@type", "ok"}}};
        std::size_t next = 1;
        // The ordered wait is noted before its sleep, which is woken here.
        EXPECT_EQ(failure_of([&] {
                      retry.settle(kind, answers[0], sleep(false),
                                   [&] { return answers.at(next++); });
                  }),
                  "Request aborted");
    };
    flood("downloadFile", 4);  // noted until 5 s from now
    slept.clear();
    const struct {
        const char* kind;
        std::chrono::milliseconds after;  // on the played clock since the wait was ordered
        std::vector<std::chrono::milliseconds> sleeps;
    } cases[] = {
        {"downloadFile", 0ms, {5s}}, {"downloadFile", 1500ms, {3500ms}},
        {"getChatHistory", 0ms, {}}, {"downloadFile", 5s, {}},
        {"downloadFile", 7s, {}},
    };
    const auto ordered = now;
    for (const auto& expected : cases) {
        SCOPED_TRACE(::testing::Message() << expected.kind << " after " << expected.after.count());
        now = ordered + expected.after;
        slept.clear();
        retry.wait_out(expected.kind, sleep());
        EXPECT_EQ(slept, expected.sleeps);
    }
    // A shorter wait ordered later for the kind does not shorten the longer one.
    now = ordered;
    flood("downloadFile", 1);
    slept.clear();
    retry.wait_out("downloadFile", sleep());
    EXPECT_EQ(slept, std::vector<std::chrono::milliseconds>{5s});
    // A sleep woken by the closing client ends the wait.
    now = ordered;
    EXPECT_EQ(failure_of([&] { retry.wait_out("downloadFile", sleep(false)); }), "Request aborted");
}

// The repeat goes out only once the longest wait ordered for the kind has
// passed, even when its own, shorter sleep ends first.
TEST_F(FloodWaitRetryTest, TheRepeatWaitsForALongerWaitOfItsKind)
{
    FloodWaitRetry retry = rule();
    EXPECT_EQ(failure_of([&] {
                  retry.settle("downloadFile",
                               error_answer(429, "Too Many Requests: retry after 9"), sleep(false),
                               [] {
                                   return json{{"@type", "ok"}};
                               });
              }),
              "Request aborted");
    slept.clear();
    const auto ordered = now;
    std::vector<FloodWaitRetry::Clock::time_point> repeated_at;
    const json answer = retry.settle(
        "downloadFile", error_answer(429, "Too Many Requests: retry after 1"), sleep(), [&] {
            repeated_at.push_back(now);
            return json{{"@type", "ok"}};
        });
    EXPECT_EQ(answer, (json{{"@type", "ok"}}));
    EXPECT_EQ(slept, (std::vector<std::chrono::milliseconds>{2s, 8s}));
    ASSERT_EQ(repeated_at.size(), 1u);
    EXPECT_EQ(repeated_at[0] - ordered, 10s);
}

json download_request(int file_id)
{
    return {{"@type", "downloadFile"}, {"file_id", file_id}};
}

// A flood wait Telegram orders for one download holds back the others: a
// download in flight whose own, shorter wait ends first does not repeat its
// request early, and one that starts meanwhile does not go out early.
TEST(SharedFloodWait, NoDownloadGoesOutBeforeTheWaitOrderedForOneHasRunOut)
{
    PlayedLibrary::reset();
    const TdJsonFunctions library = PlayedLibrary::functions();
    TdClientOptions options;
    options.library = &library;
    options.close_timeout = 1s;
    TdClient client(options);
    ASSERT_EQ(PlayedLibrary::next_sent().value("@type", ""), "getOption");

    // Polled while the first download waits, and at the start of each sleep.
    std::atomic<int> first_checks{0};
    const TdInterrupt first_interrupt{{}, [&] {
                                          ++first_checks;
                                          return false;
                                      }};
    const auto download = [&client](int file_id, TdInterrupt interrupt) {
        return std::async(std::launch::async, [&client, file_id, interrupt] {
            return client.request(download_request(file_id), interrupt);
        });
    };
    auto first = download(1, first_interrupt);
    auto second = download(2, {});
    std::future<json> third;
    // Should the test stop half-way, closing ends the requests still waiting.
    const struct CloseAtEnd {
        TdClient& client;
        ~CloseAtEnd()
        {
            try {
                client.close();
            } catch (const std::exception&) {
                // The played library never closes on its own.
            }
        }
    } close_at_end{client};
    std::map<int, json> extra;
    for (int sent = 0; sent < 2; ++sent) {
        const json request = PlayedLibrary::next_sent();
        ASSERT_EQ(request.value("@type", ""), "downloadFile");
        extra[request["file_id"].get<int>()] = request["@extra"];
    }

    const auto ordered = Clock::now();
    const auto ordered_wait = 2s;
    PlayedLibrary::emit({{"@type", "error"},
                         {"code", 429},
                         {"message", "Too Many Requests: retry after 2"},
                         {"@extra", extra[1]}});
    // Its answer handled, the first download's check runs at most once more
    // for the wait it was in, then as its flood sleep starts: by then the
    // wait is noted for every download.
    ASSERT_TRUE(PlayedLibrary::wait_until_handled());
    const int checks_before = first_checks;
    const auto give_up = Clock::now() + 5s;
    while (first_checks < checks_before + 2 && Clock::now() < give_up) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_GE(first_checks, checks_before + 2);

    PlayedLibrary::emit({{"@type", "error"},
                         {"code", 429},
                         {"message", "Too Many Requests: retry after 0"},
                         {"@extra", extra[2]}});
    third = download(3, {});
    // The second's repeat, the third and the first's repeat, each answered.
    std::vector<int> went_out;
    for (int sent = 0; sent < 3; ++sent) {
        const auto [request, at] = PlayedLibrary::next_sent_with_time();
        ASSERT_EQ(request.value("@type", ""), "downloadFile") << request.dump();
        const int file_id = request["file_id"].get<int>();
        went_out.push_back(file_id);
        EXPECT_GE(at - ordered, ordered_wait) << "file " << file_id << " went out early";
        PlayedLibrary::emit({{"@type", "file"}, {"id", file_id}, {"@extra", request["@extra"]}});
    }
    std::sort(went_out.begin(), went_out.end());
    EXPECT_EQ(went_out, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(first.get()["id"], 1);
    EXPECT_EQ(second.get()["id"], 2);
    EXPECT_EQ(third.get()["id"], 3);

    // Closed as TDLib closes, which the close at the end waits for.
    PlayedLibrary::emit({{"@type", "updateAuthorizationState"},
                         {"authorization_state", {{"@type", "authorizationStateClosed"}}}});
}

using StandInFloodWaitTest = testing::StandInClientTest;

TEST_F(StandInFloodWaitTest, ShortFloodWaitIsSleptThroughAndRepeated)
{
    prepare({{"chats", {news_channel}},
             {"flood_limit_seconds", 0},
             {"flood_waits", {{{"method", "searchPublicChat"}, {"seconds", 1}, {"times", 1}}}}},
            true);
    TdClientOptions options = quick();
    std::vector<std::chrono::seconds> announced;
    options.on_long_flood_wait = [&](std::chrono::seconds wait) { announced.push_back(wait); };
    TdClient client(options);
    client.start(parameters());
    const auto started = Clock::now();
    const json chat = client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
    EXPECT_EQ(chat["title"], "Новости");
    EXPECT_GE(Clock::now() - started, 1s);
    EXPECT_TRUE(announced.empty()) << "a short flood sleep passes unannounced";
}

TEST_F(StandInFloodWaitTest, LongFloodWaitIsAnnouncedBeforeItsSleep)
{
    prepare({{"chats", {news_channel}},
             {"flood_limit_seconds", 0},
             {"flood_waits", {{{"method", "searchPublicChat"}, {"seconds", 6}}}}},
            true);
    TdClientOptions options = quick();
    std::promise<std::chrono::seconds> announced;
    options.on_long_flood_wait = [&](std::chrono::seconds wait) { announced.set_value(wait); };
    TdClient client(options);
    client.start(parameters());
    auto read = std::async(std::launch::async, [&] {
        return failure_of([&] {
            client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
        });
    });
    auto notice = announced.get_future();
    ASSERT_EQ(notice.wait_for(5s), std::future_status::ready);
    // The whole ordered wait and the second added to it.
    EXPECT_EQ(notice.get(), 7s);
    client.close();
    EXPECT_EQ(read.get(), "Request aborted");
    EXPECT_EQ(flood_wait_text(7s), "Telegram ограничил частоту запросов, ожидание 7 с...");
}

TEST_F(StandInFloodWaitTest, FloodWaitBeyondTheThresholdFailsAtOnce)
{
    prepare({{"chats", {news_channel}},
             {"flood_limit_seconds", 0},
             {"flood_waits", {{{"method", "searchPublicChat"}, {"seconds", 3}}}}},
            true);
    TdClientOptions options = quick();
    options.flood_sleep_threshold = 2s;
    TdClient client(options);
    client.start(parameters());
    const auto started = Clock::now();
    try {
        client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
        FAIL() << "the flood wait was slept through";
    } catch (const TdError& error) {
        EXPECT_EQ(error.code(), 429);
        EXPECT_STREQ(error.what(), "Too Many Requests: retry after 3");
    }
    EXPECT_LT(Clock::now() - started, 2s);
}

TEST_F(StandInFloodWaitTest, CloseWakesAFloodSleep)
{
    prepare({{"chats", {news_channel}},
             {"flood_limit_seconds", 0},
             {"flood_waits", {{{"method", "searchPublicChat"}, {"seconds", 3600}}}}},
            true);
    TdClient client(quick());
    client.start(parameters());
    auto read = std::async(std::launch::async, [&] {
        return failure_of([&] {
            client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
        });
    });
    std::this_thread::sleep_for(300ms);
    const auto started = Clock::now();
    client.close();
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(read.get(), "Request aborted");
    EXPECT_LT(Clock::now() - started, 5s);
}

}  // namespace
}  // namespace orvanta
