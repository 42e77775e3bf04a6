// The TDLib client over the stand-in libtdjson.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/session_folder.h"
#include "core/td_client.h"
#include "core/td_json.h"
#include "core/telegram_test_support.h"

namespace orvanta {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const json account = {{"user", {{"id", 100}, {"first_name", "Тест"}}},
                      {"phone_number", "+79990000000"},
                      {"code", "12345"}};

const json news_channel = {{"kind", "channel"},
                           {"id", 1234567890},
                           {"title", "Новости"},
                           {"username", "news"},
                           {"is_member", true}};

class TdClientTest : public ::testing::Test {
protected:
    // A world, and a database that is signed in or not.
    void prepare(json world, bool signed_in)
    {
        world["account"] = account;
        testing::use_world(scratch / "world.json", world);
        if (signed_in) {
            testing::write_file(folder.database_directory() / "td.binlog",
                                testing::stand_in_binlog(true, 100, std::nullopt));
        }
    }

    TdParameters parameters() const
    {
        TdParameters result;
        result.database_directory = folder.database_directory();
        result.files_directory = folder.files_directory();
        result.api_id = 12345;
        result.api_hash = "0123456789abcdef0123456789abcdef";
        return result;
    }

    static TdClientOptions quick(TdClientOptions options = {})
    {
        options.connect_timeout = 5s;
        options.sign_in_check_timeout = 5s;
        options.close_timeout = 5s;
        return options;
    }

    testing::ScratchFolder scratch;
    SessionFolder folder{scratch.path()};
};

std::string failure_text(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

TEST(TdJsonTest, MissingLibraryIsAClearFailure)
{
    const std::string text = failure_text([] { load_td_json_library("libtdjson-absent.so"); });
    EXPECT_TRUE(text.starts_with("Не удалось загрузить библиотеку TDLib (libtdjson-absent.so)"))
        << text;
}

TEST_F(TdClientTest, StartsAndSettlesWaitingForAPhoneNumber)
{
    prepare(json::object(), false);
    TdClient client(quick());
    const AuthorizationState state = client.start(parameters());
    EXPECT_EQ(state.type(), "authorizationStateWaitPhoneNumber");
    EXPECT_GE(state.sequence, 2u);  // WaitTdlibParameters came first
    EXPECT_EQ(client.option("version").value_or(json()).value("value", ""), "1.8.65");
    EXPECT_FALSE(client.is_signed_in());
    client.close();
    EXPECT_TRUE(client.is_closed());
    EXPECT_EQ(client.authorization_state().type(), "authorizationStateClosed");
}

TEST_F(TdClientTest, RefusedParametersFailWithTdlibsText)
{
    prepare(json::object(), false);
    TdClient client(quick());
    TdParameters wrong = parameters();
    wrong.api_id = 0;
    try {
        client.start(wrong);
        FAIL() << "started without an API ID";
    } catch (const TdError& error) {
        EXPECT_EQ(error.code(), 400);
        EXPECT_STREQ(error.what(),
                     "Valid api_id must be provided. Can be obtained at https://my.telegram.org");
    }
}

TEST_F(TdClientTest, ErrorsCarryCodeAndMessage)
{
    prepare(json::object(), false);
    TdClient client(quick());
    client.start(parameters());
    const struct {
        json query;
        int code;
        std::string message;
    } cases[] = {
        {{{"@type", "noSuchMethod"}},
         400,
         "Failed to parse JSON object as TDLib request: Unknown class \"noSuchMethod\""},
        {{{"@type", "getChat"}, {"chat_id", 1}}, 401, "Unauthorized"},
    };
    for (const auto& expected : cases) {
        try {
            client.request(expected.query);
            ADD_FAILURE() << expected.query.dump();
        } catch (const TdError& error) {
            EXPECT_EQ(error.code(), expected.code);
            EXPECT_EQ(error.what(), expected.message);
        }
    }
}

TEST_F(TdClientTest, OnlyOneClientAtATime)
{
    prepare(json::object(), false);
    {
        TdClient client(quick());
        EXPECT_THROW(TdClient second(quick()), std::logic_error);
    }
    TdClient after(quick());
    EXPECT_EQ(after.start(parameters()).type(), "authorizationStateWaitPhoneNumber");
    // Once closed, a client that still exists no longer holds the place.
    after.close();
    SessionFolder other_folder(scratch.path());
    TdClient next(quick());
    TdParameters other = parameters();
    other.database_directory = other_folder.database_directory();
    EXPECT_EQ(next.start(other).type(), "authorizationStateWaitPhoneNumber");
}

TEST_F(TdClientTest, AuthorizationStatesArriveInOrderForALoginDialogue)
{
    prepare(json::object(), false);
    TdClient client(quick());
    const AuthorizationState waiting = client.start(parameters());
    client.request(
        {{"@type", "setAuthenticationPhoneNumber"}, {"phone_number", "+7 999 000-00-00"}});
    const auto code = client.wait_authorization_state(waiting.sequence, 5s);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->type(), "authorizationStateWaitCode");
    EXPECT_EQ(code->object["code_info"]["@type"], "authenticationCodeInfo");

    try {
        client.request({{"@type", "checkAuthenticationCode"}, {"code", "00000"}});
        ADD_FAILURE() << "a wrong code was taken";
    } catch (const TdError& error) {
        EXPECT_STREQ(error.what(), "PHONE_CODE_INVALID");
    }
    EXPECT_FALSE(client.wait_authorization_state(code->sequence, 100ms).has_value());

    client.request({{"@type", "checkAuthenticationCode"}, {"code", "12345"}});
    const auto ready = client.wait_authorization_state(code->sequence, 5s);
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->type(), "authorizationStateReady");
}

TEST_F(TdClientTest, UpdatesFillTheCachesBeforeTheAnswer)
{
    prepare({{"chats", {news_channel}}}, true);
    TdClient client(quick());
    ASSERT_EQ(client.start(parameters()).type(), "authorizationStateReady");
    EXPECT_TRUE(client.is_signed_in());

    const json chat = client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
    const std::int64_t chat_id = chat["id"];
    ASSERT_TRUE(client.chat(chat_id).has_value());
    EXPECT_EQ((*client.chat(chat_id))["title"], "Новости");
    EXPECT_TRUE(client.supergroup(1234567890).has_value());
    EXPECT_TRUE(client.user(100).has_value());
    EXPECT_FALSE(client.user(999).has_value());
    EXPECT_EQ(client.connection_state(), "connectionStateReady");

    // A taken user leaves the cache.
    const auto taken = client.take_user(100);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ((*taken)["first_name"], "Тест");
    EXPECT_FALSE(client.user(100).has_value());
    EXPECT_FALSE(client.take_user(100).has_value());
}

TEST_F(TdClientTest, ShortFloodWaitIsSleptThroughAndRepeated)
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

TEST_F(TdClientTest, LongFloodWaitIsAnnouncedBeforeItsSleep)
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
        return failure_text([&] {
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

TEST_F(TdClientTest, FloodWaitBeyondTheThresholdFailsAtOnce)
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

// Requests sent ahead: answers taken in any order are each their own, a
// flood wait is slept through and the request repeated as request() does,
// errors throw, a dropped one leaves nothing behind, a closed client refuses.
TEST_F(TdClientTest, RequestsSentAheadAreAnsweredAsRequestWould)
{
    prepare({{"chats", {news_channel}},
             {"flood_limit_seconds", 0},
             {"flood_waits", {{{"method", "searchPublicChat"}, {"seconds", 1}, {"times", 1}}}}},
            true);
    TdClient client(quick());
    client.start(parameters());
    TdClient::Ahead chat = client.send_ahead({{"@type", "searchPublicChat"}, {"username", "news"}});
    TdClient::Ahead version = client.send_ahead({{"@type", "getOption"}, {"name", "version"}});
    TdClient::Ahead missing = client.send_ahead({{"@type", "getChat"}, {"chat_id", 5}});
    {
        TdClient::Ahead dropped = client.send_ahead({{"@type", "getOption"}, {"name", "version"}});
        EXPECT_TRUE(dropped);
    }
    EXPECT_EQ(client.answer(version)["value"], "1.8.65");
    EXPECT_FALSE(version) << "an answer uses the request up";
    EXPECT_EQ(client.answer(chat)["title"], "Новости") << "repeated after the flood wait";
    try {
        client.answer(missing);
        FAIL() << "the error answer was returned";
    } catch (const TdError& error) {
        EXPECT_EQ(error.code(), 400);
        EXPECT_STREQ(error.what(), "Chat not found");
    }
    EXPECT_THROW(client.answer(missing), std::logic_error) << "an answered request is used up";
    client.close();
    EXPECT_THROW(client.send_ahead({{"@type", "getOption"}, {"name", "version"}}), TdError);
}

TEST_F(TdClientTest, CloseWakesAFloodSleep)
{
    prepare({{"chats", {news_channel}},
             {"flood_limit_seconds", 0},
             {"flood_waits", {{{"method", "searchPublicChat"}, {"seconds", 3600}}}}},
            true);
    TdClient client(quick());
    client.start(parameters());
    auto read = std::async(std::launch::async, [&] {
        return failure_text([&] {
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

TEST_F(TdClientTest, AbandonedRequestStopsWaitingAndItsLateAnswerIsDropped)
{
    prepare({{"chats", {news_channel}}, {"latency_ms", {{"searchPublicChat", 600}}}}, true);
    TdClient client(quick());
    client.start(parameters());

    std::stop_source stop;
    auto abandoned = std::async(std::launch::async, [&] {
        return failure_text([&] {
            client.request({{"@type", "searchPublicChat"}, {"username", "news"}},
                           {.token = stop.get_token()});
        });
    });
    std::this_thread::sleep_for(100ms);
    stop.request_stop();
    ASSERT_EQ(abandoned.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(abandoned.get(), "Ожидание ответа Telegram прервано");

    // A polled check works the same way.
    std::atomic<bool> give_up{false};
    auto polled = std::async(std::launch::async, [&] {
        return failure_text([&] {
            client.request({{"@type", "searchPublicChat"}, {"username", "news"}},
                           {.check = [&] { return give_up.load(); }});
        });
    });
    std::this_thread::sleep_for(100ms);
    give_up = true;
    ASSERT_EQ(polled.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(polled.get(), "Ожидание ответа Telegram прервано");

    // The late answers arrive meanwhile; later requests get their own.
    std::this_thread::sleep_for(700ms);
    const json chat = client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
    EXPECT_EQ(chat["title"], "Новости");
}

// Answers handed back to be freed on the receive thread, open or closed,
// leave later answers and the caches as they were.
TEST_F(TdClientTest, AnswersGivenBackLeaveLaterAnswersAndTheCaches)
{
    prepare({{"chats", {news_channel}}}, true);
    TdClient client(quick());
    client.start(parameters());
    json chat = client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
    const auto chat_id = chat["id"].get<std::int64_t>();
    client.give_back(std::move(chat));
    for (int round = 0; round < 20; ++round) {
        TdClient::Ahead ahead = client.send_ahead({{"@type", "getChat"}, {"chat_id", chat_id}});
        json answer = client.answer(ahead);
        ASSERT_EQ(answer["title"], "Новости") << round;
        client.give_back(std::move(answer));
    }
    const auto cached = client.chat(chat_id);
    ASSERT_TRUE(cached.has_value());
    EXPECT_EQ((*cached)["title"], "Новости");
    client.close();
    client.give_back(json{{"@type", "chat"}, {"title", "после закрытия"}});
    EXPECT_TRUE(client.is_closed());
}

TEST_F(TdClientTest, CloseEndsPendingRequestsAndRefusesNewOnes)
{
    prepare({{"chats", {news_channel}}, {"network", "unreachable"}}, true);
    TdClient client(quick());
    client.start(parameters());
    auto hanging = std::async(std::launch::async, [&] {
        return failure_text([&] {
            client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
        });
    });
    EXPECT_EQ(hanging.wait_for(300ms), std::future_status::timeout);  // no network: no answer
    client.close();
    ASSERT_EQ(hanging.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(hanging.get(), "Request aborted");

    try {
        client.request({{"@type", "getOption"}, {"name", "version"}});
        FAIL() << "a closed client answered";
    } catch (const TdError& error) {
        EXPECT_EQ(error.code(), 500);
    }
    client.close();  // again: nothing to do
}

// The owner of a run stops it with one request: the signed-in check, a
// request and close() all break off, even with no network to answer them.
TEST_F(TdClientTest, ClientInterruptBreaksOffEveryWaitAndClose)
{
    prepare({{"chats", {news_channel}}, {"network", "unreachable"}}, true);
    std::stop_source stop;
    TdClientOptions options = quick();
    options.connect_timeout = 60s;
    options.close_timeout = 60s;
    options.interrupt.token = stop.get_token();
    TdClient client(options);
    ASSERT_EQ(client.start(parameters()).type(), "authorizationStateReady");

    auto check = std::async(std::launch::async,
                            [&] { return failure_text([&] { client.is_signed_in(); }); });
    auto read = std::async(std::launch::async, [&] {
        return failure_text([&] {
            client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
        });
    });
    EXPECT_EQ(check.wait_for(300ms), std::future_status::timeout);  // no network: no answer
    stop.request_stop();
    ASSERT_EQ(check.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(check.get(), "Ожидание ответа Telegram прервано");
    EXPECT_EQ(read.get(), "Ожидание ответа Telegram прервано");

    auto closed = std::async(std::launch::async, [&] { client.close(); });
    ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
    EXPECT_NO_THROW(closed.get());
}

TEST_F(TdClientTest, SignedInCheckAsksTheServer)
{
    struct Case {
        const char* name;
        json world;
        std::string outcome;  // "signed in", "signed out" or the failure's beginning
    };
    const Case cases[] = {
        {"signed in", json::object(), "signed in"},
        {"revoked elsewhere: ready, then 401 and closing",
         {{"session", {{"revoked", true}}}},
         "signed out"},
        {"no network",
         {{"network", "unreachable"}},
         "Не удалось подключиться к Telegram за 300 мс"},
        {"the server does not answer",
         {{"latency_ms", {{"getAccountTtl", 3000}}}},
         "Telegram не ответил на проверку авторизации за 300 мс"},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        prepare(expected.world, true);
        TdClientOptions options = quick();
        options.connect_timeout = 300ms;
        options.sign_in_check_timeout = 300ms;
        TdClient client(options);
        ASSERT_EQ(client.start(parameters()).type(), "authorizationStateReady");
        std::string outcome;
        try {
            outcome = client.is_signed_in() ? "signed in" : "signed out";
        } catch (const std::runtime_error& error) {
            outcome = error.what();
        }
        EXPECT_TRUE(outcome.starts_with(expected.outcome)) << outcome;
    }
}

TEST_F(TdClientTest, RevokedSessionEndsClosed)
{
    prepare({{"session", {{"revoked", true}}}}, true);
    TdClient client(quick());
    client.start(parameters());
    EXPECT_FALSE(client.is_signed_in());
    ASSERT_TRUE(client.wait_authorization_state(0, 5s).has_value());
    for (auto deadline = Clock::now() + 5s; !client.is_closed() && Clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(client.is_closed());
    client.close();  // already closed: returns at once
}

TEST_F(TdClientTest, RefusedOrSlowCloseFails)
{
    const struct {
        const char* name;
        json world;
        std::string failure;
    } cases[] = {
        {"refused",
         {{"errors", {{{"method", "close"}, {"code", 500}, {"message", "Close refused"}}}}},
         "Close refused"},
        {"too slow",
         {{"latency_ms", {{"close", 3000}}}},
         "Не удалось отключиться от Telegram: TDLib не завершил работу за 200 мс."},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        prepare(expected.world, false);
        TdClientOptions options = quick();
        options.close_timeout = 200ms;
        TdClient client(options);
        // The client that did not close keeps its database: each gets its own.
        SessionFolder own_folder(scratch.path());
        TdParameters own = parameters();
        own.database_directory = own_folder.database_directory();
        own.files_directory = own_folder.files_directory();
        client.start(own);
        EXPECT_EQ(failure_text([&] { client.close(); }), expected.failure);
        EXPECT_FALSE(client.is_closed());
        EXPECT_THROW(client.request({{"@type", "getOption"}, {"name", "version"}}), TdError);
    }
}

}  // namespace
}  // namespace orvanta
