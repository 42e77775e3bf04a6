// The transport to TDLib: first alone over an in-process library that the
// test plays, then as the client uses it over the stand-in libtdjson.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "core/td_client_fixture.h"
#include "core/td_json.h"
#include "core/td_transport.h"
#include "core/played_library.h"

namespace orvanta {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using testing::failure_of;
using testing::news_channel;
using Clock = std::chrono::steady_clock;
using testing::PlayedLibrary;

class TdTransportTest : public ::testing::Test {
protected:
    TdTransportTest()
    {
        PlayedLibrary::reset();
        transport.emplace(library, [this](json& update) {
            std::lock_guard lock(mutex);
            updates.push_back(update.value("@type", ""));
        });
        // A new client stays silent until its first request.
        EXPECT_EQ(PlayedLibrary::next_sent().value("@type", ""), "getOption");
    }

    // Sends a request ahead and gives back the "@extra" that went with it.
    std::pair<TdTransport::Ahead, json> sent(json query)
    {
        TdTransport::Ahead ahead = transport->send_ahead(std::move(query));
        return {std::move(ahead), PlayedLibrary::next_sent()["@extra"]};
    }

    std::vector<std::string> seen_updates()
    {
        std::lock_guard lock(mutex);
        return updates;
    }

    TdJsonFunctions library = PlayedLibrary::functions();
    std::mutex mutex;
    std::vector<std::string> updates;
    std::optional<TdTransport> transport;
};

// Answers come in any order and from any client of the process: each
// completes only the request of this client that carries its "@extra", and
// arrives without the routing fields.
TEST_F(TdTransportTest, AnswersFindTheirRequestByExtra)
{
    auto [first, first_extra] = sent({{"@type", "getOption"}, {"name", "a"}});
    auto [second, second_extra] = sent({{"@type", "getOption"}, {"name", "b"}});
    PlayedLibrary::emit(
        {{"@type", "optionValueString"}, {"value", "other client"}, {"@extra", first_extra}},
        PlayedLibrary::client_id + 1);
    PlayedLibrary::emit({{"@type", "optionValueString"}, {"value", "b"}, {"@extra", second_extra}});
    PlayedLibrary::emit({{"@type", "optionValueString"}, {"value", "a"}, {"@extra", first_extra}});

    EXPECT_EQ(*transport->wait(second), (json{{"@type", "optionValueString"}, {"value", "b"}}));
    EXPECT_EQ(*transport->wait(first), (json{{"@type", "optionValueString"}, {"value", "a"}}));
    EXPECT_FALSE(first) << "an answer uses the request up";
    EXPECT_THROW(transport->wait(first), std::logic_error);
}

// The handler hears every update in order, and before the answer that
// follows it; other objects without "@extra" are not updates.
TEST_F(TdTransportTest, UpdatesReachTheHandlerBeforeTheAnswerAfterThem)
{
    auto [ahead, extra] = sent({{"@type", "getMe"}});
    PlayedLibrary::emit({{"@type", "updateUser"}});
    PlayedLibrary::emit({{"@type", "error"}, {"code", 400}, {"message", "no @extra"}});
    PlayedLibrary::emit({{"@type", "updateConnectionState"}});
    PlayedLibrary::emit({{"@type", "user"}, {"@extra", extra}});
    EXPECT_EQ(transport->wait(ahead)->value("@type", ""), "user");
    EXPECT_EQ(seen_updates(), (std::vector<std::string>{"updateUser", "updateConnectionState"}));
}

TEST_F(TdTransportTest, UnreadableTextFailsEveryWaitingRequest)
{
    auto [first, first_extra] = sent({{"@type", "getMe"}});
    auto [second, second_extra] = sent({{"@type", "getMe"}});
    PlayedLibrary::emit_text("{\"@type\": \"user\", \"@extra\": ");
    for (TdTransport::Ahead* ahead : {&first, &second}) {
        const json answer = *transport->wait(*ahead);
        EXPECT_EQ(error_of(answer).code(), 500);
        EXPECT_STREQ(error_of(answer).what(), "TDLib прислал ответ, который не удалось прочитать");
    }
}

// A wait that ends early leaves its request pending for a later wait.
TEST_F(TdTransportTest, AnEarlyEndLeavesTheRequestPending)
{
    auto [ahead, extra] = sent({{"@type", "getMe"}});
    EXPECT_FALSE(transport->wait(ahead, {}, Clock::now() + 50ms).has_value());
    EXPECT_FALSE(
        transport->wait(ahead, {}, Clock::time_point::max(), [] { return true; }).has_value());
    EXPECT_TRUE(ahead);
    PlayedLibrary::emit({{"@type", "user"}, {"@extra", extra}});
    EXPECT_EQ(transport->wait(ahead)->value("@type", ""), "user");
}

// authorizationStateClosed ends the client: waiting requests are aborted,
// new ones refused, and the handler still hears of the state.
TEST_F(TdTransportTest, TheClosedStateEndsEverything)
{
    auto [ahead, extra] = sent({{"@type", "getMe"}});
    PlayedLibrary::emit({{"@type", "updateAuthorizationState"},
                         {"authorization_state", {{"@type", "authorizationStateClosed"}}}});
    EXPECT_EQ(*transport->wait(ahead), aborted_answer());
    EXPECT_TRUE(transport->is_closed());
    EXPECT_FALSE(transport->is_open());
    EXPECT_EQ(seen_updates(), std::vector<std::string>{"updateAuthorizationState"});
    EXPECT_THROW(transport->send_ahead({{"@type", "getMe"}}), TdError);
    EXPECT_FALSE(transport->sleep_for(10s)) << "a closed client sleeps no more";
}

// A follow-up goes out on the receive thread the moment its answer comes,
// made from the answer's text, before anyone takes the answer; the caller
// then holds it as a request of its own.
TEST_F(TdTransportTest, AFollowUpGoesOutAsItsAnswerArrives)
{
    auto [page, extra] = sent({{"@type", "getChatHistory"}, {"from_message_id", 0}});
    std::string seen_text;
    transport->follow_up(page, [&](std::string_view text) -> std::optional<json> {
        seen_text = text;
        return json{{"@type", "getChatHistory"}, {"from_message_id", 5}};
    });
    const json answer = {{"@type", "messages"}, {"total_count", 1}, {"@extra", extra}};
    PlayedLibrary::emit(answer);

    const json asked = PlayedLibrary::next_sent();  // nobody has taken the answer yet
    EXPECT_EQ(asked.value("@type", ""), "getChatHistory");
    EXPECT_EQ(asked.value("from_message_id", 0), 5);
    EXPECT_EQ(transport->wait(page)->value("total_count", 0), 1);
    EXPECT_EQ(json::parse(seen_text).value("@extra", json()), extra);

    TdTransport::Ahead next = page.take_follow_up();
    ASSERT_TRUE(next);
    EXPECT_TRUE(next.asks({{"@type", "getChatHistory"}, {"from_message_id", 5}}));
    EXPECT_FALSE(next.asks({{"@type", "getChatHistory"}, {"from_message_id", 6}}));
    EXPECT_FALSE(page.take_follow_up()) << "taken once";
    PlayedLibrary::emit({{"@type", "messages"}, {"total_count", 0}, {"@extra", asked["@extra"]}});
    EXPECT_EQ(transport->wait(next)->value("total_count", -1), 0);
}

// No follow-up goes out when its rule makes none, when it is set after the
// answer came, or once the run is stopped: the next
// request sent is the test's own.
TEST_F(TdTransportTest, NoFollowUpWhenNoneIsMadeOrTheAnswerCameFirstOrTheRunStopped)
{
    // Stopped by the program closing or by the user's stop.
    for (const bool users_stop : {false, true}) {
        std::stop_source stop;
        transport.reset();
        PlayedLibrary::reset();
        if (users_stop) {
            transport.emplace(library, nullptr, std::stop_token{}, stop.get_token());
        } else {
            transport.emplace(library, nullptr, stop.get_token());
        }
        ASSERT_EQ(PlayedLibrary::next_sent().value("@type", ""), "getOption");
        const auto rule = [](bool makes_one) {
            return [makes_one](std::string_view) -> std::optional<json> {
                return makes_one ? std::optional<json>(json{{"@type", "getMe"}}) : std::nullopt;
            };
        };
        const auto answered_without_follow_up = [&](auto&& follow, bool answer_first) {
            auto [ahead, extra] = sent({{"@type", "getOption"}, {"name", "a"}});
            if (answer_first) {
                PlayedLibrary::emit({{"@type", "optionValueEmpty"}, {"@extra", extra}});
                ASSERT_TRUE(PlayedLibrary::wait_until_handled());
            }
            transport->follow_up(ahead, follow);
            if (!answer_first) {
                PlayedLibrary::emit({{"@type", "optionValueEmpty"}, {"@extra", extra}});
                ASSERT_TRUE(PlayedLibrary::wait_until_handled());
            }
            ASSERT_TRUE(transport->wait(ahead).has_value());
            EXPECT_FALSE(ahead.take_follow_up());
            transport->send({{"@type", "getOption"}, {"name", "marker"}});
            EXPECT_EQ(PlayedLibrary::next_sent().value("name", ""), "marker");
        };
        answered_without_follow_up(rule(false), false);
        answered_without_follow_up(rule(true), true);
        stop.request_stop();
        answered_without_follow_up(rule(true), false);
    }
}

using StandInTransportTest = testing::StandInClientTest;

TEST_F(StandInTransportTest, OnlyOneClientAtATime)
{
    prepare(json::object(), false);
    {
        TdClient client(quick());
        EXPECT_THROW(TdClient second(quick()), TdClientBusy);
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

// A slot taken before any client exists: no other client starts while it is
// held, a client made on it works, and a second one on it at the same time is
// refused; it is free again once both its holder and its client let go.
TEST_F(StandInTransportTest, ASlotTakenAheadKeepsTheClientForItsHolder)
{
    prepare(json::object(), false);
    std::shared_ptr<TdClientSlot> slot = TdClientSlot::take();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(TdClientSlot::take(), nullptr) << "held by the first taker";
    EXPECT_THROW(TdClient without_slot(quick()), TdClientBusy);
    {
        TdClientOptions on_slot = quick();
        on_slot.slot = slot;
        TdClient client(on_slot);
        EXPECT_EQ(client.start(parameters()).type(), "authorizationStateWaitPhoneNumber");
        EXPECT_THROW(TdClient second(on_slot), TdClientBusy);
        slot.reset();
        EXPECT_EQ(TdClientSlot::take(), nullptr) << "still held by the open client";
    }
    EXPECT_NE(TdClientSlot::take(), nullptr);
}

// Requests sent ahead: answers taken in any order are each their own, a
// flood wait is slept through and the request repeated as request() does,
// errors throw, a dropped one leaves nothing behind, a closed client refuses.
TEST_F(StandInTransportTest, RequestsSentAheadAreAnsweredAsRequestWould)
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

TEST_F(StandInTransportTest, AbandonedRequestStopsWaitingAndItsLateAnswerIsDropped)
{
    prepare({{"chats", {news_channel}}, {"latency_ms", {{"searchPublicChat", 600}}}}, true);
    TdClient client(quick());
    client.start(parameters());

    std::stop_source stop;
    auto abandoned = std::async(std::launch::async, [&] {
        return failure_of([&] {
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
        return failure_of([&] {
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
// leave later answers and the kept chats as they were.
TEST_F(StandInTransportTest, AnswersGivenBackLeaveLaterAnswersAndTheKeptChats)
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
    const auto kept = client.chat(chat_id);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ((*kept)["title"], "Новости");
    client.close();
    client.give_back(json{{"@type", "chat"}, {"title", "после закрытия"}});
    EXPECT_TRUE(client.is_closed());
}

TEST_F(StandInTransportTest, CloseEndsPendingRequestsAndRefusesNewOnes)
{
    prepare({{"chats", {news_channel}}, {"network", "unreachable"}}, true);
    TdClient client(quick());
    client.start(parameters());
    auto hanging = std::async(std::launch::async, [&] {
        return failure_of([&] {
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
    } catch (const TdClosed& error) {
        EXPECT_EQ(error.code(), 500);
        EXPECT_STREQ(error.what(), "Соединение с Telegram закрыто");
    }
    client.close();  // again: nothing to do
}

// With no network to answer them, the signed-in check and a request wait
// until the stop, and then break off.
void expect_stop_breaks_off_waits(TdClient& client, std::stop_source& stop)
{
    auto check =
        std::async(std::launch::async, [&] { return failure_of([&] { is_signed_in(client); }); });
    auto read = std::async(std::launch::async, [&] {
        return failure_of([&] {
            client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
        });
    });
    EXPECT_EQ(check.wait_for(300ms), std::future_status::timeout);  // no network: no answer
    stop.request_stop();
    ASSERT_EQ(check.wait_for(5s), std::future_status::ready);
    ASSERT_EQ(read.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(check.get(), "Ожидание ответа Telegram прервано");
    EXPECT_EQ(read.get(), "Ожидание ответа Telegram прервано");
}

// The owner of a run stops it with one request: the signed-in check, a
// request and close() all break off, even with no network to answer them.
TEST_F(StandInTransportTest, ProgramClosingBreaksOffEveryWaitAndClose)
{
    prepare({{"chats", {news_channel}}, {"network", "unreachable"}}, true);
    std::stop_source stop;
    TdClientOptions options = quick();
    options.connect_timeout = 60s;
    options.close_timeout = 60s;
    options.closing = stop.get_token();
    TdClient client(options);
    ASSERT_EQ(client.start(parameters()).type(), "authorizationStateReady");

    expect_stop_breaks_off_waits(client, stop);

    auto closed = std::async(std::launch::async, [&] { client.close(); });
    ASSERT_EQ(closed.wait_for(5s), std::future_status::ready);
    EXPECT_NO_THROW(closed.get());
}

// The user's stop breaks off the same waits, but close() still waits for
// TDLib to close, so that the session folder can go afterwards.
TEST_F(StandInTransportTest, UserStopBreaksOffWaitsButNotClose)
{
    prepare({{"chats", {news_channel}}, {"network", "unreachable"}}, true);
    std::stop_source stop;
    TdClientOptions options = quick();
    options.connect_timeout = 60s;
    options.user_stop = stop.get_token();
    TdClient client(options);
    ASSERT_EQ(client.start(parameters()).type(), "authorizationStateReady");

    expect_stop_breaks_off_waits(client, stop);

    EXPECT_NO_THROW(client.close());
    EXPECT_TRUE(client.is_closed());
}

TEST_F(StandInTransportTest, RefusedOrSlowCloseFails)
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
        EXPECT_EQ(failure_of([&] { client.close(); }), expected.failure);
        EXPECT_FALSE(client.is_closed());
        EXPECT_THROW(client.request({{"@type", "getOption"}, {"name", "version"}}), TdError);
    }
}

}  // namespace
}  // namespace orvanta
