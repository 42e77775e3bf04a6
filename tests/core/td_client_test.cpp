// The TDLib client as both programs use it, over the stand-in libtdjson: the
// start-up, TDLib's errors, and what it keeps of TDLib's updates.

#include <gtest/gtest.h>

#include "core/td_json.h"
#include "core/td_client_fixture.h"

namespace orvanta {
namespace {

using nlohmann::json;
using testing::failure_of;
using testing::news_channel;

using TdClientTest = testing::StandInClientTest;

TEST(TdJsonTest, MissingLibraryIsAClearFailure)
{
    const std::string text = failure_of([] { load_td_json_library("libtdjson-absent.so"); });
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
    EXPECT_EQ(client.request({{"@type", "getOption"}, {"name", "version"}}).value("value", ""),
              "1.8.65");
    EXPECT_FALSE(is_signed_in(client));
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

// What a run reads of the updates is there before the answer that names it:
// the chat with its supergroup, the account's user (taken once), the
// connection's state.
TEST_F(TdClientTest, UpdatesAreKeptBeforeTheAnswer)
{
    prepare({{"chats", {news_channel}}}, true);
    TdClient client(quick());
    ASSERT_EQ(client.start(parameters()).type(), "authorizationStateReady");
    EXPECT_TRUE(is_signed_in(client));

    const json chat = client.request({{"@type", "searchPublicChat"}, {"username", "news"}});
    const std::int64_t chat_id = chat["id"];
    ASSERT_TRUE(client.chat(chat_id).has_value());
    EXPECT_EQ((*client.chat(chat_id))["title"], "Новости");
    EXPECT_EQ((*client.chat(chat_id))["type"]["supergroup_id"], 1234567890);
    EXPECT_EQ(client.standing().connection, "connectionStateReady");

    // A taken user leaves the client; one never sent is not there.
    EXPECT_FALSE(client.take_user(999).has_value());
    const auto taken = client.take_user(100);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ((*taken)["first_name"], "Тест");
    EXPECT_FALSE(client.take_user(100).has_value());
}

}  // namespace
}  // namespace orvanta
