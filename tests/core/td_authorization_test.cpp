// The authorization state: alone, fed with updates by hand, then as a login
// dialogue over the stand-in libtdjson sees it.

#include <gtest/gtest.h>

#include "core/td_authorization.h"
#include "core/td_client_fixture.h"

namespace orvanta {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

json state_update(const std::string& state)
{
    return {{"@type", "updateAuthorizationState"}, {"authorization_state", {{"@type", state}}}};
}

json connection_update(const std::string& state)
{
    return {{"@type", "updateConnectionState"}, {"state", {{"@type", state}}}};
}

// Of the four updates two carry an authorization state, so the sequence ends at 2: connection
// updates change the standing but are not numbered.
TEST(TdAuthorization, NumbersTheStatesAndFollowsTheConnection)
{
    TdAuthorization authorization;
    EXPECT_EQ(authorization.standing(), ClientStanding{});
    EXPECT_EQ(authorization.state().type(), "");

    // Each update is copied out of the list, whose elements are const, so that apply() gets a json
    // it may change.
    for (json update :
         {state_update("authorizationStateWaitTdlibParameters"),
          connection_update("connectionStateConnecting"), state_update("authorizationStateReady"),
          connection_update("connectionStateReady")}) {
        EXPECT_TRUE(authorization.apply(update)) << update.dump();
    }
    // What is kept is the inner authorization_state object, without the update around it.
    EXPECT_EQ(authorization.state().object, (json{{"@type", "authorizationStateReady"}}));
    EXPECT_EQ(authorization.sequence(), 2u);
    EXPECT_EQ(authorization.standing(),
              (ClientStanding{2, "authorizationStateReady", "connectionStateReady"}));
}

TEST(TdAuthorization, LeavesOtherUpdatesAlone)
{
    TdAuthorization authorization;
    json user = {{"@type", "updateUser"}, {"user", {{"id", 100}}}};
    EXPECT_FALSE(authorization.apply(user));
    EXPECT_EQ(user["user"]["id"], 100) << "an update that is not its own stays whole";
    EXPECT_EQ(authorization.standing(), ClientStanding{});
}

using StandInAuthorizationTest = testing::StandInClientTest;

// Each wait is given the sequence of the last state seen and returns a later one, so a state that
// arrives between a request's answer and the wait is not missed.
TEST_F(StandInAuthorizationTest, AuthorizationStatesArriveInOrderForALoginDialogue)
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
        // The world's account has the code 12345, so 00000 is refused with an error thrown from
        // request().
        client.request({{"@type", "checkAuthenticationCode"}, {"code", "00000"}});
        ADD_FAILURE() << "a wrong code was taken";
    } catch (const TdError& error) {
        EXPECT_STREQ(error.what(), "PHONE_CODE_INVALID");
    }
    // A refused code brings no new state, so this wait runs its full 100 ms and comes back empty.
    EXPECT_FALSE(client.wait_authorization_state(code->sequence, 100ms).has_value());

    client.request({{"@type", "checkAuthenticationCode"}, {"code", "12345"}});
    // The sequence of the code state still serves here, since the refusal did not advance it.
    const auto ready = client.wait_authorization_state(code->sequence, 5s);
    ASSERT_TRUE(ready.has_value());
    EXPECT_EQ(ready->type(), "authorizationStateReady");
}

}  // namespace
}  // namespace orvanta
