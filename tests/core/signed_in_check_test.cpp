// The question whether a session's account is still signed in, asked of the
// server through the stand-in libtdjson.

#include <gtest/gtest.h>

#include <thread>

#include "core/session_store.h"
#include "core/td_client_fixture.h"

namespace orvanta {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using SignedInCheckTest = testing::StandInClientTest;

// A case picks a world and the outcome it must give. start() reaches ready in all four, even the
// revoked one, because prepare() has written a signed-in database; only the question put to the
// server tells them apart.
TEST_F(SignedInCheckTest, SignedInCheckAsksTheServer)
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
        // Both limits override the 5 s of quick() and reappear as "300 мс" in the expected texts,
        // so change them together. The 3000 ms latency must stay well above the check's limit.
        options.connect_timeout = 300ms;
        options.sign_in_check_timeout = 300ms;
        TdClient client(options);
        ASSERT_EQ(client.start(parameters()).type(), "authorizationStateReady");
        std::string outcome;
        try {
            outcome = is_signed_in(client) ? "signed in" : "signed out";
        } catch (const std::runtime_error& error) {
            outcome = error.what();
        }
        // A prefix is enough, as a failure's text may go on; "signed in" and "signed out" are not
        // prefixes of each other.
        EXPECT_TRUE(outcome.starts_with(expected.outcome)) << outcome;
    }
}

TEST_F(SignedInCheckTest, RevokedSessionEndsClosed)
{
    prepare({{"session", {{"revoked", true}}}}, true);
    TdClient client(quick());
    client.start(parameters());
    EXPECT_FALSE(is_signed_in(client));
    ASSERT_TRUE(client.wait_authorization_state(0, 5s).has_value());
    // The check can return false while closing is still under way, so the state is polled every 10
    // ms for up to 5 s.
    for (auto deadline = Clock::now() + 5s; !client.is_closed() && Clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(client.is_closed());
    client.close();  // already closed: returns at once
}

}  // namespace
}  // namespace orvanta
