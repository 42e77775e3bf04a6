// The stand-in libtdjson itself, loaded as the programs load TDLib: the quirks that the product
// tests rely on must hold, or those tests prove nothing.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/files.h"
#include "support/scratch_folder.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using orvanta::testing::read_file;
using orvanta::testing::ScratchFolder;
using orvanta::testing::write_file;

// The four C entry points of the library, looked up by name at run time instead of linked. One
// instance serves the whole process, so clients made by different tests share the library's state
// and its stream of received objects; Client tells its own objects apart by their client id.
struct TdLibrary {
    int (*create_client_id)() = nullptr;
    void (*send)(int, const char*) = nullptr;
    const char* (*receive)(double) = nullptr;
    const char* (*execute)(const char*) = nullptr;

    static const TdLibrary& get()
    {
        // The function-local static loads the library on first use and keeps it for the rest of
        // the process. The handle is not closed, which keeps the function pointers valid. If the
        // lambda throws, the static stays uninitialised and the next call tries to load again.
        static const TdLibrary library = [] {
            // RTLD_NOW makes an unresolved symbol fail here, with a message from dlerror, rather
            // than in the middle of a test. RTLD_LOCAL keeps the library's symbols out of the
            // global scope, so they are reached through dlsym on this handle.
            void* handle = dlopen(ORVANTA_STAND_IN_DIR "/libtdjson.so", RTLD_NOW | RTLD_LOCAL);
            if (handle == nullptr) {
                throw std::runtime_error(dlerror());
            }
            TdLibrary td;
            td.create_client_id = reinterpret_cast<int (*)()>(dlsym(handle, "td_create_client_id"));
            td.send = reinterpret_cast<void (*)(int, const char*)>(dlsym(handle, "td_send"));
            td.receive = reinterpret_cast<const char* (*)(double)>(dlsym(handle, "td_receive"));
            td.execute =
                reinterpret_cast<const char* (*)(const char*)>(dlsym(handle, "td_execute"));
            return td;
        }();
        return library;
    }
};

// Tells whether an object is the update announcing this authorization state. The type test has to
// come first: indexing a const Json by a key it lacks is not allowed, and && stops before that for
// other objects.
bool is_state(const Json& object, const std::string& state)
{
    return object.value("@type", "") == "updateAuthorizationState" &&
           object["authorization_state"]["@type"] == state;
}

// One client of the stand-in, created over a world file; it keeps everything it received in order.
class Client {
public:
    // The world path travels through the environment, so it must be set before the client is
    // created. The overwrite flag lets a later client in the same process replace the world of an
    // earlier one. Construction sends no request and reads no answer.
    explicit Client(const fs::path& world)
    {
        setenv("ORVANTA_STAND_IN_WORLD", world.c_str(), 1);
        id_ = TdLibrary::get().create_client_id();
    }

    // Stamps the request with this client's next number and returns that number, which answer()
    // uses to find the reply. An "@extra" already in the request is overwritten; a test that needs
    // its own must use send_raw. The request is taken by value, so a caller can reuse its
    // template.
    std::int64_t send(Json request)
    {
        const auto extra = next_extra_++;
        request["@extra"] = extra;
        send_raw(request.dump());
        return extra;
    }

    // Passes the text on untouched, which allows broken JSON or an "@extra" that is not a number.
    // No number is handed back, so the reply has to be found with wait_for.
    void send_raw(const std::string& text) { TdLibrary::get().send(id_, text.c_str()); }

    // The first received object from index `from` on that satisfies `wanted`; fails the test on
    // timeout.
    Json wait_for(const std::function<bool(const Json&)>& wanted,
                  std::chrono::milliseconds timeout = 5s, std::size_t* index = nullptr,
                  std::size_t from = 0)
    {
        // The deadline covers the whole search, not the gap between two objects, so a steady
        // stream of unwanted updates cannot extend it. It is checked when the stored objects run
        // out; those already received are examined even after it has passed.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (std::size_t i = from;; ++i) {
            while (i >= received_.size()) {
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "timed out waiting";
                    // ADD_FAILURE does not end the test, so the caller goes on with a null Json.
                    // The position behind `index` is left as the caller set it.
                    return Json();
                }
                // Waits in slices of at most 50 ms so that the deadline is looked at regularly. An
                // object of another client is dropped by pull and leaves the vector as it was,
                // hence the inner loop rather than a single pull.
                pull(0.05);
            }
            // Nothing is consumed by a match. A search from index 0 can therefore be satisfied by
            // an object that arrived long ago, and two searches for the same thing find the same
            // object; a caller that wants a newer one has to pass `from`.
            if (wanted(received_[i])) {
                if (index != nullptr) {
                    *index = i;
                }
                // Returned as a copy, because a later pull may grow the vector and move its
                // elements.
                return received_[i];
            }
        }
    }

    // Finds the reply to a number given out by send(). Updates carry no such "@extra" and are
    // passed over. Searching from 0 also finds replies that came in earlier while another one was
    // awaited, so replies can be collected in a different order than they arrived.
    Json answer(std::int64_t extra, std::chrono::milliseconds timeout = 5s,
                std::size_t* index = nullptr, std::size_t from = 0)
    {
        return wait_for(
            [extra](const Json& o) { return o.contains("@extra") && o["@extra"] == extra; },
            timeout, index, from);
    }

    Json request(Json request)
    {
        // Noted before sending, since the reply cannot stand before this index. Updates that
        // arrive on the way to the reply stay in the vector, and the reply itself is the last
        // element when this returns.
        const auto from = received_.size();
        return answer(send(std::move(request)), 5s, nullptr, from);
    }

    // Collects for a while and tells whether nothing arrived.
    bool quiet_for(std::chrono::milliseconds span)
    {
        // Keeps pulling for the whole span even once something has arrived, so it also serves to
        // gather updates when the result is ignored. Only objects of this client count, because
        // pull drops the others.
        const auto before = received_.size();
        const auto deadline = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < deadline) {
            pull(0.05);
        }
        return received_.size() == before;
    }

    // Looks through what has already arrived and does not wait. When nothing matches it gives the
    // vector's size, which lies past every real index: "position < answer index" then fails for a
    // missing update, and "position == size" states that something did not arrive.
    std::size_t position(const std::function<bool(const Json&)>& wanted) const
    {
        for (std::size_t i = 0; i < received_.size(); ++i) {
            if (wanted(received_[i])) {
                return i;
            }
        }
        return received_.size();
    }

    // The vector keeps growing with later calls. Its indexes stay meaningful, but a reference to
    // an element holds only until the next call that pulls.
    const std::vector<Json>& received() const { return received_; }

    // The answer to `request` with its members in the order they were sent.
    nlohmann::ordered_json request_in_order(Json request, std::size_t* index = nullptr)
    {
        const auto from = received_.size();
        std::size_t at = 0;
        answer(send(std::move(request)), 5s, &at, from);
        if (index != nullptr) {
            *index = at;
        }
        return nlohmann::ordered_json::parse(texts_.at(at));
    }

    // Points the database at "db" and the downloads at "files" below the given folder; tests that
    // prepare or inspect td.binlog rely on these names. Returns the answer, so a refusal can be
    // checked as well as an "ok".
    Json set_parameters(const fs::path& folder, Json overrides = Json::object())
    {
        Json parameters = {{"@type", "setTdlibParameters"},
                           {"database_directory", (folder / "db").string()},
                           {"files_directory", (folder / "files").string()},
                           {"api_id", 12345},
                           {"api_hash", "0123456789abcdef0123456789abcdef"},
                           {"system_language_code", "ru"},
                           {"device_model", "Desktop"},
                           {"application_version", "1.0"}};
        // Merged last so that an override wins over the default, as {"api_id", 0} does to provoke
        // a refusal. The merge replaces whole top-level values.
        parameters.update(overrides);
        return request(parameters);
    }

    // The first authorization state after WaitTdlibParameters.
    std::string settled_state()
    {
        // Searches from the first object received, so it gives the state that followed the
        // parameters, even if the client has moved on since. It is not a way to ask for the
        // current state.
        return wait_for([](const Json& o) {
            return o.value("@type", "") == "updateAuthorizationState" &&
                   o["authorization_state"]["@type"] != "authorizationStateWaitTdlibParameters";
        })["authorization_state"]["@type"];
    }

    // Walks through the sign-in with the number and code of small_account, so it suits worlds with
    // that account, no password and a folder without a saved session. The ASSERT macros need a
    // void function, and a failure leaves this function alone: the calling test carries on.
    void sign_in(const fs::path& folder)
    {
        ASSERT_EQ(set_parameters(folder)["@type"], "ok");
        ASSERT_EQ(request({{"@type", "setAuthenticationPhoneNumber"},
                           {"phone_number", "+79990000000"}})["@type"],
                  "ok");
        ASSERT_EQ(request({{"@type", "checkAuthenticationCode"}, {"code", "12345"}})["@type"],
                  "ok");
        // An "ok" to the code does not say that the state update has arrived, so the new state is
        // awaited before the test sends requests that need an account.
        wait_for([](const Json& o) { return is_state(o, "authorizationStateReady"); });
    }

    // Returns once the closed state has arrived, not at the "ok". Tests read td.binlog and the
    // figures file after this call. The expectation on the answer is not fatal, so the wait still
    // happens if it fails.
    void close()
    {
        EXPECT_EQ(request({{"@type", "close"}})["@type"], "ok");
        wait_for([](const Json& o) { return is_state(o, "authorizationStateClosed"); });
    }

private:
    bool pull(double timeout)
    {
        const char* text = TdLibrary::get().receive(timeout);
        if (text == nullptr) {
            return false;
        }
        auto object = Json::parse(text);
        if (object.value("@client_id", 0) == id_) {
            received_.push_back(std::move(object));
            texts_.emplace_back(text);
        }
        return true;
    }

    int id_ = 0;
    std::int64_t next_extra_ = 1;
    std::vector<Json> received_;
    std::vector<std::string> texts_;  // as sent, members in their order
};

// A copy of the request with some fields added or replaced. Like any Json update it works on the
// top level: to change one field of a nested object, that object has to be passed through this
// function as well.
Json with(Json request, const Json& fields)
{
    request.update(fields);
    return request;
}

fs::path example_world()
{
    return fs::path(ORVANTA_TEST_SOURCE_DIR) / "stand_in_tdjson/worlds/example.json";
}

// The file name is fixed, so a second world written to the same folder replaces the first.
fs::path write_world(const fs::path& folder, const Json& world)
{
    const auto path = folder / "world.json";
    write_file(path, world.dump());
    return path;
}

// Has no password, so the code alone completes the sign-in. The user id 100 is the one
// signed_in_binlog names, and sign_in sends this phone number and code; the three must change
// together.
const Json small_account = {{"user", {{"id", 100}, {"first_name", "Тест"}}},
                            {"phone_number", "+79990000000"},
                            {"code", "12345"}};

std::string signed_in_binlog(const std::string& marker)
{
    return "TDLIB-STAND-IN-BINLOG 1\n" +
           Json{{"signed_in", true},
                {"user_id", 100},
                {"key", ""},
                {"options",
                 {{"x-session-marker", {{"@type", "optionValueString"}, {"value", marker}}}}}}
               .dump() +
           "\n";
}

// Goes from calls that need no client, through a client without parameters, to one that waits for
// a phone number. The order matters: the silence check needs a client that has sent nothing, and
// the later checks on the opening updates need their first arrival still in the vector.
TEST(StandInProtocol, FramingErrorsAndSynchronousMethodsAsTdlib)
{
    ScratchFolder folder;
    const auto& td = TdLibrary::get();
    EXPECT_EQ(Json::parse(td.execute(
                  R"({"@type":"setLogVerbosityLevel","new_verbosity_level":0})"))["@type"],
              "ok");
    EXPECT_EQ(Json::parse(td.execute(R"({"@type":"getOption","name":"version","@extra":"v"})")),
              Json::parse(R"({"@type":"optionValueString","value":"1.8.65","@extra":"v"})"));
    EXPECT_EQ(Json::parse(td.execute(R"({"@type":"getAuthorizationState"})"))["message"],
              "The method can't be executed synchronously");

    Client client(write_world(folder.path(), {{"account", small_account}}));
    EXPECT_TRUE(client.quiet_for(300ms)) << "a new client stays silent until its first request";

    // "@extra" may be any JSON value and has to come back unchanged, so a nested one with mixed
    // types is used. It goes through send_raw because send() would replace it with a number.
    const Json extra_object = {{"any", {1, "two", nullptr}}};
    client.send_raw(Json{{"@type", "noSuchMethod"}, {"@extra", extra_object}}.dump());
    const auto unknown =
        client.wait_for([](const Json& o) { return o.value("@type", "") == "error"; });
    EXPECT_EQ(unknown["code"], 400);
    EXPECT_EQ(unknown["message"],
              "Failed to parse JSON object as TDLib request: Unknown class \"noSuchMethod\"");
    EXPECT_EQ(unknown["@extra"], extra_object);

    client.send_raw("{\"@type\":\"getOption\",");
    // The search starts at the first object, where the error about the unknown class still stands.
    // That one begins with "Failed to parse JSON object", so the prefix "Failed to parse request"
    // selects the new one. Text that cannot be parsed yields no "@extra" to match by.
    const auto malformed = client.wait_for([](const Json& o) {
        return o.value("@type", "") == "error" &&
               o["message"].get<std::string>().starts_with("Failed to parse request");
    });
    EXPECT_FALSE(malformed.contains("@extra"));

    EXPECT_EQ(client.request({{"@type", "getChat"}, {"chat_id", "not a number"}})["code"], 400);
    EXPECT_EQ(client.request({{"@type", "getOption"}, {"name", "version"}})["value"], "1.8.65");
    // Finds the option update by its "name"; the answer to getOption has a value instead. The
    // client's opening updates must follow one another directly: version, commit_hash, then the
    // wait for parameters.
    const auto version =
        client.position([](const Json& o) { return o.value("name", "") == "version"; });
    // Guards the two indexed reads below. If the version update is missing, position gives the
    // size, and this stops the test.
    ASSERT_LT(version + 2, client.received().size());
    EXPECT_EQ(client.received()[version + 1]["name"], "commit_hash");
    EXPECT_TRUE(is_state(client.received()[version + 2], "authorizationStateWaitTdlibParameters"));

    // The refused parameters must not use up the step: the same client sends valid ones next and
    // is expected to move on to the phone number.
    const auto no_api_id = client.set_parameters(folder.path(), {{"api_id", 0}});
    EXPECT_EQ(no_api_id["message"],
              "Valid api_id must be provided. Can be obtained at https://my.telegram.org");
    EXPECT_EQ(client.set_parameters(folder.path())["@type"], "ok");
    EXPECT_EQ(client.settled_state(), "authorizationStateWaitPhoneNumber");
    const auto before_login =
        client.request({{"@type", "getChatHistory"}, {"chat_id", -1001}, {"limit", 10}});
    EXPECT_EQ(before_login["code"], 401);
    EXPECT_EQ(before_login["message"], "Unauthorized");
    EXPECT_TRUE(client.received().back().contains("@client_id"));
    client.close();
}

// TDLib skips a member it does not know, so a misspelt field would quietly take its default; the
// stand-in answers such a request with an error that names the field and the request instead.
TEST(StandInProtocol, FieldsTheSchemaDoesNotDeclareAreRefusedByName)
{
    ScratchFolder folder;
    Client client(write_world(folder.path(), {{"account", small_account}}));
    const std::string prefix = "Failed to parse JSON object as TDLib request: ";
    // The cases cover both places a stray field can stand. Directly in the request, the message
    // names the field and the request; inside a nested object, it names that object's class too.
    // The second case also lacks the right "chat_id", and the unknown field is still what gets
    // reported.
    const struct {
        Json request;
        std::string message;
    } cases[] = {
        {{{"@type", "getOption"}, {"name", "version"}, {"nmae", "version"}},
         "Unknown field \"nmae\" in request \"getOption\""},
        {{{"@type", "getChat"}, {"chatid", -1001234567890}},
         "Unknown field \"chatid\" in request \"getChat\""},
        {{{"@type", "getChatHistory"}, {"chat_id", 1}, {"limit", 10}, {"from_message", 0}},
         "Unknown field \"from_message\" in request \"getChatHistory\""},
        {{{"@type", "loadChats"}, {"chat_list", {{"@type", "chatListMain"}, {"folder", 1}}}},
         "Unknown field \"folder\" of class \"chatListMain\" in request \"loadChats\""},
        {{{"@type", "getSupergroupMembers"},
          {"supergroup_id", 1},
          {"filter", {{"@type", "supergroupMembersFilterSearch"}, {"text", "a"}}}},
         "Unknown field \"text\" of class \"supergroupMembersFilterSearch\" in request "
         "\"getSupergroupMembers\""},
    };
    // The client has no parameters yet, so the refusal comes from reading the request, not from
    // its state. Expectations are not fatal here, and printing the request tells which case
    // failed.
    for (const auto& c : cases) {
        const auto answer = client.request(c.request);
        EXPECT_EQ(answer["@type"], "error") << c.request.dump();
        EXPECT_EQ(answer["code"], 400) << c.request.dump();
        EXPECT_EQ(answer["message"], prefix + c.message) << c.request.dump();
    }
    // The synchronous path applies the same check and still returns "@extra". The expected text is
    // put together from raw strings in which \" stays escaped for the JSON parser, so the parsed
    // message holds plain quotes.
    EXPECT_EQ(Json::parse(TdLibrary::get().execute(
                  R"({"@type":"getOption","name":"version","@extra":7,"value":1})")),
              Json::parse(R"({"@type":"error","code":400,"@extra":7,"message":")" + prefix +
                          R"(Unknown field \"value\" in request \"getOption\""})"));

    // "@type" and "@extra" (here an object) are no fields, and declared fields pass.
    client.send_raw(
        Json{{"@type", "getOption"}, {"name", "version"}, {"@extra", {{"id", 1}}}}.dump());
    // The default for a missing "@extra" is null, which differs from the object looked for, so
    // updates are passed over.
    const auto version = client.wait_for([](const Json& o) {
        return o.value("@extra", Json()) == Json{{"id", 1}};
    });
    EXPECT_EQ(version["@type"], "optionValueString");
    EXPECT_EQ(version["value"], "1.8.65");
    EXPECT_EQ(client.set_parameters(folder.path())["@type"], "ok");
    client.close();
}

TEST(StandInHistory, FirstPageHoldsOneMessageAndLaterPagesContinueBelowIt)
{
    ScratchFolder folder;
    // The example world asks for a password after the code, which sign_in does not handle, so the
    // steps are written out. The phone number is given with spaces and must still be recognised.
    Client client(example_world());
    ASSERT_EQ(client.set_parameters(folder.path())["@type"], "ok");
    ASSERT_EQ(client.request({{"@type", "setAuthenticationPhoneNumber"},
                              {"phone_number", "+7 999 000 00 00"}})["@type"],
              "ok");
    ASSERT_EQ(client.request({{"@type", "checkAuthenticationCode"}, {"code", "12345"}})["@type"],
              "ok");
    // A wrong password is refused without ending the sign-in; the right one is accepted straight
    // after.
    EXPECT_EQ(client.request(
                  {{"@type", "checkAuthenticationPassword"}, {"password", "wrong"}})["message"],
              "PASSWORD_HASH_INVALID");
    ASSERT_EQ(
        client.request({{"@type", "checkAuthenticationPassword"}, {"password", "secret"}})["@type"],
        "ok");

    // Keeps the arrival position of the answer. TDLib introduces a chat by an update before an
    // answer refers to it, and comparing positions checks that order.
    std::size_t chat_index = 0;
    const auto chat =
        client.answer(client.send({{"@type", "searchPublicChat"}, {"username", "news_channel"}}),
                      5s, &chat_index);
    ASSERT_EQ(chat["@type"], "chat");
    const auto chat_id = chat["id"].get<std::int64_t>();
    EXPECT_EQ(chat_id, -1001234567890);
    EXPECT_LT(client.position([&](const Json& o) {
        return o.value("@type", "") == "updateNewChat" && o["chat"]["id"] == chat_id;
    }),
              chat_index);

    const Json history = {
        {"@type", "getChatHistory"}, {"chat_id", chat_id}, {"offset", 0}, {"limit", 100}};
    // A from_message_id of 0 starts at the newest message. One message comes back although 100
    // were allowed, so a reader must not take a short page for the end of the history.
    auto first = client.request(with(history, {{"from_message_id", 0}}));
    ASSERT_EQ(first["messages"].size(), 1u);
    const auto newest = first["messages"][0];
    // TDLib's id of a server message is the server's number shifted left by 20 bits: message 24
    // has the id 24 * 1048576 = 25165824. Shifting right by 20 gives the number back.
    EXPECT_EQ(newest["id"], 24 << 20);
    EXPECT_TRUE(newest["media_album_id"].is_string()) << "int64 fields are JSON strings";

    std::size_t answer_index = 0;
    const auto extra = client.send(with(history, {{"from_message_id", newest["id"]}}));
    const auto second = client.answer(extra, 5s, &answer_index);
    // Null entries are noted but have no id to collect, so the order is checked on the remaining
    // messages alone.
    std::vector<std::int64_t> ids;
    bool saw_null = false;
    for (const auto& message : second["messages"]) {
        saw_null = saw_null || message.is_null();
        if (!message.is_null()) {
            ids.push_back(message["id"].get<std::int64_t>() >> 20);
        }
    }
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), 23) << "from_message_id itself is not returned again";
    // Read backwards the ids must ascend, which means newest first in the page.
    EXPECT_TRUE(std::is_sorted(ids.rbegin(), ids.rend()));
    EXPECT_TRUE(saw_null) << "the world's null entry arrives as null";
    // The author of message 7 and the other channel of message 6 are introduced before the page
    // names them.
    EXPECT_LT(client.position([](const Json& o) {
        return o.value("@type", "") == "updateUser" && o["user"]["id"] == 5;
    }),
              answer_index);
    EXPECT_LT(client.position([](const Json& o) {
        return o.value("@type", "") == "updateNewChat" && o["chat"]["id"] == -1009876543210;
    }),
              answer_index);

    // 1 << 20 is the id of message 1. Nothing is older, so the page is empty; this, not a page
    // below the limit, tells a reader to stop.
    const auto beyond = client.request(with(history, {{"from_message_id", 1 << 20}}));
    EXPECT_TRUE(beyond["messages"].empty()) << "an empty page marks the beginning of the history";
    // The one-message page belongs to the first reading. Asked from the newest message again, the
    // same chat now gives a longer page.
    EXPECT_GT(client.request(with(history, {{"from_message_id", 0}}))["messages"].size(), 1u);
    client.close();
}

TEST(StandInFlood, LongWaitAnswers429AndShortWaitIsSleptWithoutBlockingOthers)
{
    ScratchFolder folder;
    // The limit of 60 s separates the two waits: 120 s is above it and is answered with an error,
    // 50 s is below it and is slept through. With "times" at 1 each wait applies to one request.
    // The time scale shortens the real waiting.
    const Json world = {
        {"account", small_account},
        {"time_scale", 0.01},
        {"flood_limit_seconds", 60},
        {"chats",
         {{{"kind", "supergroup"}, {"id", 777}, {"username", "flood_group"}, {"members", {5, 6}}}}},
        {"flood_waits",
         {{{"method", "getSupergroupMembers"}, {"seconds", 120}, {"times", 1}},
          {{"method", "getSupergroupFullInfo"}, {"seconds", 50}, {"times", 1}}}}};
    Client client(write_world(folder.path(), world));
    client.sign_in(folder.path());
    ASSERT_EQ(client.request({{"@type", "searchPublicChat"}, {"username", "flood_group"}})["@type"],
              "chat");

    const Json members = {
        {"@type", "getSupergroupMembers"}, {"supergroup_id", 777}, {"offset", 0}, {"limit", 200}};
    // The text names the full 120 seconds although the time scale is 0.01, so a program reading
    // the number sees what Telegram would say.
    const auto refused = client.request(members);
    EXPECT_EQ(refused["code"], 429);
    EXPECT_EQ(refused["message"], "Too Many Requests: retry after 120");
    EXPECT_EQ(client.request(members)["members"].size(), 2u) << "the wait applied once";

    // 50 s (0.5 s at this time scale) lie within TDLib's own limit: the answer only comes later,
    // and a request sent after it is answered first.
    std::size_t slow_index = 0;
    std::size_t quick_index = 0;
    const auto slow = client.send({{"@type", "getSupergroupFullInfo"}, {"supergroup_id", 777}});
    // The chat id of a supergroup is its server id counted down from -1000000000000, so 777
    // becomes -1000000000777.
    const auto quick = client.send({{"@type", "getChat"}, {"chat_id", -1000000000777}});
    // Awaiting the slow answer first does no harm: the quick one is stored on the way and found
    // afterwards. The recorded positions, not the order of these two calls, show which came first.
    EXPECT_EQ(client.answer(slow, 5s, &slow_index)["@type"], "supergroupFullInfo");
    EXPECT_EQ(client.answer(quick, 5s, &quick_index)["@type"], "chat");
    EXPECT_LT(quick_index, slow_index);
    client.close();
}

TEST(StandInSession, BinlogCarriesSignedInStateAndOptionsToAnotherFolder)
{
    ScratchFolder first_folder;
    ScratchFolder second_folder;
    const auto world = write_world(first_folder.path(), {{"account", small_account}});
    {
        Client client(world);
        client.sign_in(first_folder.path());
        // The value itself is an OptionValue object, as setOption expects. The same value is then
        // sent under a name that is not known, which shows that the name decides the refusal.
        const Json marker = {{"@type", "optionValueString"}, {"value", "marker-1"}};
        EXPECT_EQ(
            client.request(
                {{"@type", "setOption"}, {"name", "x-session-marker"}, {"value", marker}})["@type"],
            "ok");
        EXPECT_EQ(
            client.request(
                {{"@type", "setOption"}, {"name", "no_such_option"}, {"value", marker}})["message"],
            "Option can't be set");
        client.close();
    }
    const auto binlog = read_file(first_folder.path() / "db/td.binlog");
    // Masked to the permission bits, the mode must be exactly read and write for the owner.
    EXPECT_EQ(fs::status(first_folder.path() / "db/td.binlog").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // The folder has to exist with the binlog in it before the parameters are sent, because they
    // make the client open its database.
    fs::create_directories(second_folder.path() / "db");
    write_file(second_folder.path() / "db/td.binlog", binlog);
    {
        Client client(world);
        EXPECT_EQ(client.set_parameters(second_folder.path())["@type"], "ok");
        // Neither a phone number nor a code was sent to this client, so the signed-in state can
        // have come from the copied file alone.
        EXPECT_EQ(client.settled_state(), "authorizationStateReady");
        EXPECT_EQ(client.request({{"@type", "getOption"}, {"name", "x-session-marker"}})["value"],
                  "marker-1");
        EXPECT_EQ(client.request({{"@type", "getMe"}})["id"], 100);
        client.close();
    }
    // Compared byte for byte after the client has closed. Anything that varies from one run to the
    // next, written into the file on opening or closing, would break this.
    EXPECT_EQ(read_file(second_folder.path() / "db/td.binlog"), binlog)
        << "opening and closing changes nothing";
}

TEST(StandInSession, DamagedBinlogIsSilentlyReplacedByAnEmptyOne)
{
    const auto valid = signed_in_binlog("marker-2");
    // Half of a valid binlog stands for an interrupted write, beside foreign bytes and an empty
    // file. In the first text the escape \x02 ends at the "n", which is no hexadecimal digit; a
    // text starting with a to f there would be swallowed by it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage", "\x01\x02not a database at all\xff"},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"empty", ""},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        // A new folder for each case, so that the database written by one does not reach the next.
        ScratchFolder folder;
        fs::create_directories(folder.path() / "db");
        write_file(folder.path() / "db/td.binlog", content);
        Client client(write_world(folder.path(), {{"account", small_account}}));
        EXPECT_EQ(client.set_parameters(folder.path())["@type"], "ok");
        EXPECT_EQ(client.settled_state(), "authorizationStateWaitPhoneNumber");
        EXPECT_EQ(client.request({{"@type", "getOption"}, {"name", "x-session-marker"}})["@type"],
                  "optionValueEmpty");
        client.close();
        // For the empty case this shows that closing left a file with content, not merely that the
        // file was accepted.
        EXPECT_NE(read_file(folder.path() / "db/td.binlog"), content)
            << "a fresh database replaced it";
    }
}

TEST(StandInSession, RevokedSessionIsReadyUntilItsFirstServerRequest)
{
    ScratchFolder folder;
    fs::create_directories(folder.path() / "db");
    write_file(folder.path() / "db/td.binlog", signed_in_binlog("marker-3"));
    // The saved session is intact locally and the revocation is known to the server side alone.
    // The client therefore reports itself ready, and the 401 comes with the first request that the
    // server has to answer.
    Client client(
        write_world(folder.path(), {{"account", small_account}, {"session", {{"revoked", true}}}}));
    EXPECT_EQ(client.set_parameters(folder.path())["@type"], "ok");
    EXPECT_EQ(client.settled_state(), "authorizationStateReady");
    std::size_t answer_index = 0;
    const auto ping = client.answer(client.send({{"@type", "getAccountTtl"}}), 5s, &answer_index);
    EXPECT_EQ(ping["code"], 401);
    std::size_t logging_out = 0;
    std::size_t closing = 0;
    std::size_t closed = 0;
    // The three waits search from the start and record where each state stands, so the comparisons
    // below check the order of arrival. No close() follows, as the client reaches the closed state
    // by itself.
    client.wait_for([](const Json& o) { return is_state(o, "authorizationStateLoggingOut"); }, 5s,
                    &logging_out);
    client.wait_for([](const Json& o) { return is_state(o, "authorizationStateClosing"); }, 5s,
                    &closing);
    client.wait_for([](const Json& o) { return is_state(o, "authorizationStateClosed"); }, 5s,
                    &closed);
    EXPECT_LT(answer_index, logging_out);
    EXPECT_LT(logging_out, closing);
    EXPECT_LT(closing, closed);
    // Here the database file must be gone, whereas an ordinary close leaves it in place for the
    // next start.
    EXPECT_FALSE(fs::exists(folder.path() / "db/td.binlog"))
        << "logging out deletes the local data";
}

TEST(StandInClose, PendingRequestsAreAbortedAndLaterOnesRefused)
{
    ScratchFolder folder;
    fs::create_directories(folder.path() / "db");
    write_file(folder.path() / "db/td.binlog", signed_in_binlog("marker-4"));
    Client client(
        write_world(folder.path(), {{"account", small_account}, {"network", "unreachable"}}));
    EXPECT_EQ(client.set_parameters(folder.path())["@type"], "ok");
    EXPECT_EQ(client.settled_state(), "authorizationStateReady");
    const auto pending = client.send({{"@type", "getAccountTtl"}});
    // The result is ignored, since updates may well arrive in this time. The call gathers whatever
    // comes, so that the absence checks below have something to look through.
    client.quiet_for(300ms);
    EXPECT_EQ(
        client.position([pending](const Json& o) { return o.value("@extra", Json()) == pending; }),
        client.received().size())
        << "without network the request waits; TDLib has no timeouts";
    // The size as a position means that no such update is there: the client is ready as to its
    // account while the connection is not.
    EXPECT_EQ(client.position([](const Json& o) {
        return o.value("@type", "") == "updateConnectionState" &&
               o["state"]["@type"] == "connectionStateReady";
    }),
              client.received().size());

    std::size_t ok_index = 0;
    std::size_t aborted_index = 0;
    std::size_t closed_index = 0;
    // Sent without waiting, in order to learn the position of the "ok" among the closing updates
    // and the aborted request.
    const auto close = client.send({{"@type", "close"}});
    EXPECT_EQ(client.answer(close, 5s, &ok_index)["@type"], "ok");
    const auto aborted = client.answer(pending, 5s, &aborted_index);
    EXPECT_EQ(aborted["code"], 500);
    EXPECT_EQ(aborted["message"], "Request aborted");
    client.wait_for([](const Json& o) { return is_state(o, "authorizationStateClosed"); }, 5s,
                    &closed_index);
    // No wait is needed, because the closed state has already been received. Were the closing
    // update missing, position would give the size and the comparison with the closed state would
    // fail.
    const auto closing_index =
        client.position([](const Json& o) { return is_state(o, "authorizationStateClosing"); });
    EXPECT_LT(ok_index, closing_index);
    EXPECT_LT(closing_index, closed_index);
    // The aborted request is only required to be answered before the closed state; its place
    // relative to the closing update is left open.
    EXPECT_LT(aborted_index, closed_index);

    // A closed client still answers instead of staying silent. The version option, which is
    // available even before the parameters, is refused now.
    const auto after = client.request({{"@type", "getOption"}, {"name", "version"}});
    EXPECT_EQ(after["code"], 500);
    EXPECT_TRUE(fs::exists(folder.path() / "db/td.binlog")) << "close keeps the session";
}

TEST(StandInMembers, ServerCeilingsAndAdminOnlySubscriberLists)
{
    ScratchFolder folder;
    Json channel_members = Json::array();
    // 250 members exceed the channel's ceiling of 200, and the 10050 below exceed the supergroup's
    // ceiling of 10000. The ids run from 1001 to 1250 and from 100001 to 110050, so the two lists
    // share no user.
    for (int i = 1; i <= 250; ++i) {
        channel_members.push_back(1000 + i);
    }
    Json group_members = Json::array();
    for (int i = 1; i <= 10050; ++i) {
        group_members.push_back(100000 + i);
    }
    // Json::array spells out the one-element list, because a lone value in braces may be taken for
    // the value itself. The second channel leaves out is_admin and gets the default, false, which
    // its refusal depends on.
    const Json world = {{"account", small_account},
                        {"chats",
                         {{{"kind", "channel"},
                           {"id", 11},
                           {"username", "admin_channel"},
                           {"is_admin", true},
                           {"members", channel_members}},
                          {{"kind", "channel"},
                           {"id", 12},
                           {"username", "plain_channel"},
                           {"members", Json::array({5})}},
                          {{"kind", "supergroup"},
                           {"id", 13},
                           {"username", "big_group"},
                           {"members", group_members}}}}};
    Client client(write_world(folder.path(), world));
    client.sign_in(folder.path());
    // Gives the number of members on one page, with the largest page size used here, 200.
    const auto page = [&](std::int64_t supergroup_id, std::int64_t offset) {
        return client
            .request({{"@type", "getSupergroupMembers"},
                      {"supergroup_id", supergroup_id},
                      {"filter", {{"@type", "supergroupMembersFilterRecent"}}},
                      {"offset", offset},
                      {"limit", 200}})["members"]
            .size();
    };
    for (const auto* name : {"admin_channel", "plain_channel", "big_group"}) {
        ASSERT_EQ(client.request({{"@type", "searchPublicChat"}, {"username", name}})["@type"],
                  "chat");
    }
    EXPECT_EQ(page(11, 0), 200u);
    EXPECT_EQ(page(11, 200), 0u) << "a channel lists 200 members at most";
    // 200 members are asked for from 9900, but the ceiling leaves 10000 - 9900 = 100. From 10000
    // on the page is empty although 50 listed members remain.
    EXPECT_EQ(page(13, 9900), 100u);
    EXPECT_EQ(page(13, 10000), 0u) << "a supergroup lists 10000 members at most";
    const auto refused = client.request(
        {{"@type", "getSupergroupMembers"}, {"supergroup_id", 12}, {"offset", 0}, {"limit", 200}});
    EXPECT_EQ(refused["code"], 400);
    EXPECT_EQ(refused["message"], "CHAT_ADMIN_REQUIRED");
    client.close();
}

TEST(StandInFiles, DownloadWritesTheWorldsBytesBelowFilesDirectory)
{
    ScratchFolder folder;
    const Json document = {
        {"@type", "messageDocument"},
        {"document", {{"file_name", "report.pdf"}, {"document", {{"@type", "file"}, {"id", 10}}}}}};
    // This file has a size but no entry under "files", and the "errors" entry matches its id, 11.
    // The fault thus hits this download while that of file 10 goes through.
    const Json broken = {
        {"@type", "messageDocument"},
        {"document",
         {{"file_name", "lost.bin"}, {"document", {{"@type", "file"}, {"id", 11}, {"size", 5}}}}}};
    const Json world = {{"account", small_account},
                        {"chats",
                         {{{"kind", "channel"},
                           {"id", 21},
                           {"username", "files_channel"},
                           {"messages",
                            {{{"id", 2}, {"date", 2}, {"content", document}},
                             {{"id", 1}, {"date", 1}, {"content", broken}}}}}}},
                        {"files", {{"10", {{"text", "hello, file"}}}}},
                        {"errors",
                         {{{"method", "downloadFile"},
                           {"match", {{"file_id", 11}}},
                           {"message", "File download has failed or was canceled"}}}}};
    Client client(write_world(folder.path(), world));
    client.sign_in(folder.path());
    const auto chat =
        client.request({{"@type", "searchPublicChat"}, {"username", "files_channel"}});
    const auto page = client.request({{"@type", "getChatHistory"},
                                      {"chat_id", chat["id"]},
                                      {"from_message_id", 0},
                                      {"offset", 0},
                                      {"limit", 10}});
    ASSERT_EQ(page["messages"].size(), 1u);
    const auto file = page["messages"][0]["content"]["document"]["document"];
    // The message gives no size for this file. It comes from the content listed under "files":
    // "hello, file" is 11 bytes long.
    EXPECT_EQ(file["size"], 11);
    EXPECT_FALSE(file["local"]["is_downloading_completed"].get<bool>());

    // With "synchronous" set, the answer arrives when the download has ended, so the path and the
    // file can be checked at once.
    const auto downloaded = client.request({{"@type", "downloadFile"},
                                            {"file_id", 10},
                                            {"priority", 32},
                                            {"offset", 0},
                                            {"limit", 0},
                                            {"synchronous", true}});
    ASSERT_EQ(downloaded["@type"], "file");
    EXPECT_TRUE(downloaded["local"]["is_downloading_completed"].get<bool>());
    const fs::path path = downloaded["local"]["path"].get<std::string>();
    EXPECT_EQ(path, folder.path() / "files/documents/report.pdf");
    EXPECT_EQ(read_file(path), "hello, file");

    const auto failed = client.request({{"@type", "downloadFile"},
                                        {"file_id", 11},
                                        {"priority", 32},
                                        {"offset", 0},
                                        {"limit", 0},
                                        {"synchronous", true}});
    EXPECT_EQ(failed["message"], "File download has failed or was canceled");
    client.close();
}

// A slow download reports its growing size before it completes; cancelled before its bytes
// begin, it reports no more.
TEST(StandInFiles, SlowDownloadReportsItsProgressStepByStep)
{
    ScratchFolder folder;
    const Json document = {
        {"@type", "messageDocument"},
        {"document", {{"file_name", "big.bin"}, {"document", {{"@type", "file"}, {"id", 10}}}}}};
    // At 50000 bytes a second the 4000 bytes take 80 ms, about four steps of 20 ms. The 400 ms of
    // latency come before the first byte and leave time to cancel the second download.
    const Json world = {{"account", small_account},
                        {"chats",
                         {{{"kind", "channel"},
                           {"id", 21},
                           {"username", "files_channel"},
                           {"messages", {{{"id", 1}, {"date", 1}, {"content", document}}}}}}},
                        {"files", {{"10", {{"fill", "x"}, {"size", 4000}}}}},
                        {"latency_ms", {{"downloadFile", 400}}},
                        {"download_bytes_per_second", 50000}};  // 1000 bytes a step
    Client client(write_world(folder.path(), world));
    client.sign_in(folder.path());
    const auto chat =
        client.request({{"@type", "searchPublicChat"}, {"username", "files_channel"}});
    client.request({{"@type", "getChatHistory"},
                    {"chat_id", chat["id"]},
                    {"from_message_id", 0},
                    {"offset", 0},
                    {"limit", 10}});
    const Json download = {
        {"@type", "downloadFile"}, {"file_id", 10}, {"priority", 32}, {"offset", 0}, {"limit", 0},
        {"synchronous", true}};
    // Marks where the download starts, so that earlier updates of this file do not count.
    const std::size_t from = client.received().size();
    const auto done = client.request(download);
    EXPECT_TRUE(done["local"]["is_downloading_completed"].get<bool>());
    std::vector<std::int64_t> sizes;
    for (std::size_t i = from; i < client.received().size(); ++i) {
        const Json& update = client.received()[i];
        if (update["@type"] == "updateFile") {
            sizes.push_back(update["file"]["local"]["downloaded_size"].get<std::int64_t>());
        }
    }
    // About 1000 bytes a step; a step that comes late sends all that is due by then.
    ASSERT_GE(sizes.size(), 2u) << "at least one partial size before the whole file";
    // Sorted and without equal neighbours means strictly growing: no size is reported twice. The
    // number of steps is left open, as it depends on how promptly they run.
    EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()) &&
                std::adjacent_find(sizes.begin(), sizes.end()) == sizes.end());
    EXPECT_GT(sizes.front(), 0);
    EXPECT_EQ(sizes.back(), 4000);

    // Removes the finished copy, so that the next request has to download again and can be
    // cancelled.
    client.request({{"@type", "deleteFile"}, {"file_id", 10}});
    const auto extra = client.send(download);
    client.request({{"@type", "cancelDownloadFile"}, {"file_id", 10}, {"only_if_pending", false}});
    EXPECT_EQ(client.answer(extra)["message"], "File download has failed or was canceled");
    const std::size_t after_cancel = client.received().size();
    // 500 ms is longer than the 400 ms of latency and the 80 ms of transfer together, so a
    // download that was still running would show itself.
    EXPECT_TRUE(client.quiet_for(500ms));
    EXPECT_EQ(client.received().size(), after_cancel);
    client.close();
}

// testProxy works on a fresh client, before any parameters; an injected error stands for a proxy
// that fails.
TEST(StandInProxy, TestProxyAnswersBeforeParametersAndFailsAsInjected)
{
    ScratchFolder folder;
    const Json proxy = {
        {"@type", "proxy"},
        {"server", "127.0.0.1"},
        {"port", 1080},
        {"type", {{"@type", "proxyTypeSocks5"}, {"username", ""}, {"password", ""}}}};
    const Json test = {{"@type", "testProxy"}, {"proxy", proxy}, {"dc_id", 2}, {"timeout", 10.0}};
    {
        Client client(write_world(folder.path(), Json::object()));
        EXPECT_EQ(client.request(test)["@type"], "ok");
        // The nested call changes the port inside a copy of the proxy, and the outer one puts that
        // copy into the request. Passing the port to the outer call would add it to the request
        // itself.
        EXPECT_EQ(client.request(with(test, {{"proxy", with(proxy, {{"port", 0}})}}))["message"],
                  "Wrong port number");
        EXPECT_EQ(client.request({{"@type", "testProxy"}, {"dc_id", 2}})["message"],
                  "Proxy must be non-empty");
        client.close();
    }
    // The world lands in the same file as the first one, which is why the first client is closed
    // before this is written.
    Client failing(
        write_world(folder.path(),
                    {{"errors", {{{"method", "testProxy"}, {"message", "Connection closed"}}}}}));
    EXPECT_EQ(failing.request(test)["message"], "Connection closed");
    failing.close();
}

// A synthetic channel pages like a listed one, is the same for the same seed, serves its files and
// members, and reports what it served when asked to.
TEST(StandInSynthetic, PostsAndMembersMadeOnDemandPageAndRepeatBySeed)
{
    ScratchFolder folder;
    // Same channel, different seed. The rights of an administrator are needed for the member list,
    // as a channel otherwise refuses it.
    const auto world_with = [](int seed) {
        return Json{{"account", small_account},
                    {"chats",
                     {{{"kind", "channel"},
                       {"id", 31},
                       {"username", "big_channel"},
                       {"is_admin", true},
                       {"synthetic", {{"seed", seed}, {"posts", 250}, {"members", 450}}}}}}};
    };
    const auto stats_file = folder.path() / "stats.json";
    // Set around the creation of this client alone. Taken away again, it does not make the clients
    // created further down write their figures over this file.
    setenv("ORVANTA_STAND_IN_STATS", stats_file.c_str(), 1);
    Client client(write_world(folder.path(), world_with(7)));
    unsetenv("ORVANTA_STAND_IN_STATS");
    client.sign_in(folder.path());
    const auto chat = client.request({{"@type", "searchPublicChat"}, {"username", "big_channel"}});
    ASSERT_EQ(chat["@type"], "chat");
    const Json history = {
        {"@type", "getChatHistory"}, {"chat_id", chat["id"]}, {"offset", 0}, {"limit", 100}};

    std::vector<std::int64_t> ids;
    std::vector<std::size_t> page_sizes;
    std::set<std::string> kinds;
    std::int64_t text_bytes = 0;
    std::int64_t document_file = 0;
    std::int64_t document_size = 0;
    Json second_page;
    std::int64_t from = 0;
    // The loop should end at the empty page after five requests. The limit of ten stops it if
    // paging goes in circles.
    for (int pages = 0; pages < 10; ++pages) {
        const auto page = client.request(with(history, {{"from_message_id", from}}));
        page_sizes.push_back(page["messages"].size());
        // This page starts at post 249, just below the newest, and is kept for the comparison by
        // seed at the end.
        if (pages == 1) {
            second_page = page;
        }
        if (page["messages"].empty()) {
            break;
        }
        for (const auto& message : page["messages"]) {
            ids.push_back(message["id"].get<std::int64_t>() >> 20);
            const auto& content = message["content"];
            kinds.insert(content["@type"].get<std::string>());
            const char* holder = content["@type"] == "messageText" ? "text" : "caption";
            if (content.contains(holder)) {
                text_bytes +=
                    static_cast<std::int64_t>(content[holder]["text"].get<std::string>().size());
            }
            if (content["@type"] == "messageDocument" && document_file == 0) {
                document_file = content["document"]["document"]["id"];
                document_size = content["document"]["document"]["size"];
            }
            // Left at the last message of the page, the oldest one, from which the next page
            // continues downwards.
            from = message["id"];
        }
    }
    EXPECT_EQ(page_sizes, (std::vector<std::size_t>{1, 100, 100, 49, 0}));
    ASSERT_EQ(ids.size(), 250u);
    // Pages of 1, 100, 100 and 49 make 250 posts. Requiring exactly 250, 249 and so on down to 1
    // rules out gaps and repeats at the page borders.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(ids[i], 250 - static_cast<std::int64_t>(i)) << "newest first, each post once";
    }
    for (const char* kind : {"messageText", "messagePhoto", "messageDocument"}) {
        EXPECT_TRUE(kinds.contains(kind)) << kind;
    }
    EXPECT_GT(text_bytes / 250, 150) << "texts of a few hundred bytes";
    EXPECT_LT(text_bytes / 250, 1000);

    ASSERT_NE(document_file, 0);
    const auto downloaded = client.request({{"@type", "downloadFile"},
                                            {"file_id", document_file},
                                            {"priority", 1},
                                            {"offset", 0},
                                            {"limit", 0},
                                            {"synchronous", true}});
    ASSERT_EQ(downloaded["@type"], "file");
    // The size announced in the message must be the size on disk, since a program may plan or
    // verify a download by it.
    EXPECT_EQ(
        static_cast<std::int64_t>(fs::file_size(downloaded["local"]["path"].get<std::string>())),
        document_size);

    std::vector<std::size_t> member_pages;
    std::set<std::int64_t> member_ids;
    // Runs until a page is empty: offsets 0, 200 and 400 give 200, 200 and 50 members, and 600
    // gives none. Unlike the listed channel, this one is read past 200 members. The total is
    // checked on the empty page too.
    for (std::int64_t offset = 0;; offset += 200) {
        const auto page = client.request({{"@type", "getSupergroupMembers"},
                                          {"supergroup_id", 31},
                                          {"offset", offset},
                                          {"limit", 200}});
        EXPECT_EQ(page["total_count"], 450);
        member_pages.push_back(page["members"].size());
        for (const auto& member : page["members"]) {
            const auto user_id = member["member_id"]["user_id"].get<std::int64_t>();
            member_ids.insert(user_id);
            // request() stops at the page's own answer, so anything found here arrived before the
            // page that names the user.
            EXPECT_LT(client.position([&](const Json& o) {
                return o.value("@type", "") == "updateUser" && o["user"]["id"] == user_id;
            }),
                      client.received().size())
                << "each member is introduced";
        }
        if (page["members"].empty()) {
            break;
        }
    }
    EXPECT_EQ(member_pages, (std::vector<std::size_t>{200, 200, 50, 0}));
    // The pages add up to 450, and so do the distinct ids; no member is listed twice.
    EXPECT_EQ(member_ids.size(), 450u);
    client.close();

    const auto stats = Json::parse(read_file(stats_file));
    EXPECT_EQ(stats["messages"], 250);
    EXPECT_EQ(stats["text_bytes"], text_bytes);
    // The empty page that ended the reading counts as a request too: four pages with posts and one
    // without.
    EXPECT_EQ(stats["methods"]["getChatHistory"]["requests"], 5);
    EXPECT_GE(stats["methods"]["getChatHistory"]["last_answer_ns"],
              stats["methods"]["getChatHistory"]["first_request_ns"]);

    // The same seed makes the same channel; another seed another one.
    for (const int seed : {7, 8}) {
        ScratchFolder again;
        Client other(write_world(again.path(), world_with(seed)));
        other.sign_in(again.path());
        other.request({{"@type", "searchPublicChat"}, {"username", "big_channel"}});
        // Uses up the single-message first page, so that the next request gets a full page
        // covering the same posts as second_page.
        other.request(with(history, {{"from_message_id", 0}}));
        const auto page = other.request(with(history, {{"from_message_id", 250 << 20}}));
        if (seed == 7) {
            EXPECT_EQ(page["messages"], second_page["messages"]);
        } else {
            // One post is enough to tell two seeds apart. Its content is compared alone, so that a
            // difference elsewhere in the message does not pass for one made by the seed.
            EXPECT_NE(page["messages"][0]["content"], second_page["messages"][0]["content"]);
        }
        other.close();
    }
}

// With latency_includes_work an answer is made at once and held until a latency after its
// request: never earlier, and the figures count how much later it went out than due.
TEST(StandInSynthetic, HeldAnswersGoOutNoSoonerThanTheirLatencyAndCountTheirLateness)
{
    ScratchFolder folder;
    const Json world = {{"account", small_account},
                        {"latency_ms", {{"default", 20}}},
                        {"latency_includes_work", true},
                        {"chats",
                         {{{"kind", "channel"},
                           {"id", 31},
                           {"username", "big_channel"},
                           {"synthetic", {{"seed", 1}, {"posts", 250}, {"members", 10}}}}}}};
    const auto stats_file = folder.path() / "stats.json";
    setenv("ORVANTA_STAND_IN_STATS", stats_file.c_str(), 1);
    Client client(write_world(folder.path(), world));
    unsetenv("ORVANTA_STAND_IN_STATS");
    client.sign_in(folder.path());
    const auto chat = client.request({{"@type", "searchPublicChat"}, {"username", "big_channel"}});
    ASSERT_EQ(chat["@type"], "chat");
    std::int64_t from = 0;
    std::size_t received = 0;
    // Three pages, each asked for after the previous answer: 1 + 100 + 100 = 201 messages. The
    // timing check below relies on the requests not overlapping.
    for (int page = 0; page < 3; ++page) {
        const auto answer = client.request({{"@type", "getChatHistory"},
                                            {"chat_id", chat["id"]},
                                            {"from_message_id", from},
                                            {"offset", 0},
                                            {"limit", 100}});
        // Must end the test on an empty page, because back() on an empty array is undefined.
        ASSERT_FALSE(answer["messages"].empty());
        received += answer["messages"].size();
        from = answer["messages"].back()["id"];
    }
    EXPECT_EQ(received, 201u) << "a held answer is the same page as an immediate one";
    client.close();

    // The figures of getChatHistory alone, so the time spent signing in and finding the chat does
    // not enter the span.
    const auto stats = Json::parse(read_file(stats_file))["methods"]["getChatHistory"];
    EXPECT_EQ(stats["requests"], 3);
    const auto span =
        stats["last_answer_ns"].get<std::int64_t>() - stats["first_request_ns"].get<std::int64_t>();
    // Three latencies of 20 ms, in nanoseconds, make at least 60 ms between the first request and
    // the last answer.
    EXPECT_GE(span, 3 * 20'000'000) << "three requests in turn, each answered a latency later";
    ASSERT_TRUE(stats.contains("late_ns"));
    EXPECT_GE(stats["late_ns"].get<std::int64_t>(), 0);
    // The requests follow one another, so even their lateness added up cannot exceed the time from
    // the first request to the last answer.
    EXPECT_LE(stats["late_ns"].get<std::int64_t>(), span);
}

// The figures tell a benchmark of a period how many of the history's messages it was served
// outside the period, and in how many pages the newer ones came. Post i of a synthetic channel
// lies in the 300 seconds up to newest_date - 300 i, so bounds on those steps split it exactly.
TEST(StandInSynthetic, FiguresCountTheHistoryServedOutsideTheirPeriod)
{
    constexpr std::int64_t newest = 1709413629;
    const auto world_with = [&](Json period) {
        Json world = {{"account", small_account},
                      {"chats",
                       {{{"kind", "channel"},
                         {"id", 31},
                         {"username", "big_channel"},
                         {"synthetic", {{"seed", 3}, {"posts", 250}, {"members", 10}}}}}}};
        if (!period.is_null()) {
            world["stats_period"] = std::move(period);
        }
        return world;
    };
    struct Case {
        const char* name;
        Json period;
        std::optional<std::int64_t> newer;  // messages newer than the period, when it has an end
        std::optional<std::int64_t> pages_newer;
        std::optional<std::int64_t> older;  // messages older, when it has a start
    };
    // Posts 0-49 are newer than the end, 150-249 older than the start; the pages hold post 0,
    // posts 1-100, 101-200 and 201-249.
    const std::vector<Case> cases = {
        {"both bounds",
         {{"first_second", newest - 300 * 150 + 1}, {"last_second", newest - 300 * 50}},
         50,
         2,
         100},
        {"an end only", {{"last_second", newest - 300 * 50}}, 50, 2, std::nullopt},
        {"a start only",
         {{"first_second", newest - 300 * 150 + 1}},
         std::nullopt,
         std::nullopt,
         100},
        {"an end after every post", {{"last_second", newest}}, 0, 0, std::nullopt},
        {"no period", Json(), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto stats_file = folder.path() / "stats.json";
        setenv("ORVANTA_STAND_IN_STATS", stats_file.c_str(), 1);
        Client client(write_world(folder.path(), world_with(c.period)));
        unsetenv("ORVANTA_STAND_IN_STATS");
        client.sign_in(folder.path());
        const auto chat =
            client.request({{"@type", "searchPublicChat"}, {"username", "big_channel"}});
        ASSERT_EQ(chat["@type"], "chat");
        std::vector<std::int64_t> dates;
        std::int64_t from = 0;
        for (int page = 0; page < 10; ++page) {
            const auto answer = client.request({{"@type", "getChatHistory"},
                                                {"chat_id", chat["id"]},
                                                {"from_message_id", from},
                                                {"offset", 0},
                                                {"limit", 100}});
            if (answer["messages"].empty()) {
                break;
            }
            for (const auto& message : answer["messages"]) {
                dates.push_back(message["date"].get<std::int64_t>());
            }
            from = answer["messages"].back()["id"];
        }
        ASSERT_EQ(dates.size(), 250u);
        client.close();

        const auto figures = Json::parse(read_file(stats_file))["history_dates"];
        EXPECT_EQ(figures["newest_date"], dates.front());
        EXPECT_EQ(figures["oldest_date"], dates.back());
        const auto expect_figure = [&](const char* name, const std::optional<std::int64_t>& value) {
            if (value) {
                EXPECT_EQ(figures.value(name, Json()), *value) << name;
            } else {
                EXPECT_FALSE(figures.contains(name)) << name << " without its bound";
            }
        };
        expect_figure("newer_than_period", c.newer);
        expect_figure("pages_newer_than_period", c.pages_newer);
        expect_figure("older_than_period", c.older);
    }
}

// A period of the figures is Unix seconds, named as TDLib names a message's date.
TEST(StandInSynthetic, AStatsPeriodOfAnythingButWholeSecondsIsAWorldError)
{
    for (const Json& period : {Json{{"last_second", "1709413629"}}, Json{{"first_second", true}},
                               Json{{"last_second", 1709413629.5}}, Json{{"last", 1709413629}}}) {
        SCOPED_TRACE(period.dump());
        ScratchFolder folder;
        Client client(write_world(folder.path(), {{"stats_period", period}}));
        const auto answer = client.set_parameters(folder.path());
        EXPECT_EQ(answer["@type"], "error");
        EXPECT_NE(answer.value("message", "").find("stats_period"), std::string::npos)
            << answer.dump();
    }
}

}  // namespace

// ---- what a post carries beyond its content, and the reads by date and by custom emoji ----

// Why `value` is not an object TDLib would send (each class's fields exactly, in the schema's
// order after "@type"; int64 fields as strings), or nothing when it is one.
std::string shape_problem(const nlohmann::ordered_json& value, const std::string& where = "answer")
{
    static const Json schema = Json::parse(
        read_file(fs::path(ORVANTA_TEST_SOURCE_DIR) / "stand_in_tdjson/tdlib_schema.json"));
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (auto problem = shape_problem(value[i], where + "[" + std::to_string(i) + "]");
                !problem.empty()) {
                return problem;
            }
        }
        return {};
    }
    if (!value.is_object()) {
        return {};
    }
    const auto type = value.value("@type", "");
    if (!schema["classes"].contains(type)) {
        return where + ": no class \"" + type + "\"";
    }
    std::vector<std::string> names;
    for (const auto& [key, member] : value.items()) {
        if (key != "@type" && key != "@extra" && key != "@client_id") {
            names.push_back(key);
        }
    }
    const auto& fields = schema["classes"][type];
    if (names.size() != fields.size()) {
        return where + ": " + std::to_string(names.size()) + " fields, " + type + " has " +
               std::to_string(fields.size());
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto name = fields[i][0].get<std::string>();
        const auto field_type = fields[i][1].get<std::string>();
        if (names[i] != name) {
            return where + ": field " + std::to_string(i) + " is \"" + names[i] + "\", not \"" +
                   name + "\"";
        }
        const auto& member = value[name];
        if (field_type == "int64" && !member.is_string()) {
            return where + "." + name + ": an int64 as a JSON string";
        }
        if (field_type == "number" && !member.is_number()) {
            return where + "." + name + ": a number";
        }
        if (auto problem = shape_problem(member, where + "." + name); !problem.empty()) {
            return problem;
        }
    }
    return {};
}

constexpr std::int64_t stats_chat_id = -1001500000001;
constexpr std::int64_t source_chat_id = -1001500000002;
constexpr std::int64_t group_chat_id = -1500000003;
constexpr const char* known_custom_emoji = "5368324170671202286";

Json forwarded(Json origin)
{
    return {{"@type", "messageForwardInfo"}, {"origin", std::move(origin)}, {"date", 1690000000}};
}

// A channel whose posts carry views, comments, every kind of reaction, edits, an album and a
// forward from each kind of origin.
Json statistics_world()
{
    const Json reactions = {
        {"@type", "messageReactions"},
        {"reactions",
         {{{"type", {{"@type", "reactionTypeEmoji"}, {"emoji", "👍"}}}, {"total_count", 10}},
          {{"type",
            {{"@type", "reactionTypeCustomEmoji"}, {"custom_emoji_id", known_custom_emoji}}},
           {"total_count", 4}},
          {{"type", {{"@type", "reactionTypePaid"}}}, {"total_count", 2}}}}};
    const Json messages = {
        {{"id", 5},
         {"date", 1700000500},
         {"edit_date", 1700000600},
         {"media_album_id", "13571113151719212"},
         {"interaction_info",
          {{"view_count", 1200},
           {"forward_count", 7},
           {"reply_info", {{"reply_count", 3}}},
           {"reactions", reactions}}}},
        {{"id", 4},
         {"date", 1700000400},
         {"interaction_info", {{"view_count", 5}}},
         {"forward_info", forwarded({{"@type", "messageOriginChannel"},
                                     {"chat_id", source_chat_id},
                                     {"message_id", 7 << 20},
                                     {"author_signature", "Редактор"}})}},
        {{"id", 3},
         {"date", 1700000300},
         {"forward_info", forwarded({{"@type", "messageOriginUser"}, {"sender_user_id", 5}})}},
        {{"id", 2},
         {"date", 1700000300},
         {"forward_info",
          forwarded({{"@type", "messageOriginHiddenUser"}, {"sender_name", "Аноним"}})}},
        {{"id", 1},
         {"date", 1700000100},
         {"forward_info", forwarded({{"@type", "messageOriginChat"},
                                     {"sender_chat_id", group_chat_id},
                                     {"author_signature", ""}})}}};
    return {{"account", small_account},
            {"users", {{{"id", 5}, {"first_name", "Анна"}, {"last_name", "Смирнова"}}}},
            {"custom_emoji", {{known_custom_emoji, "👍"}}},
            {"chats",
             {{{"kind", "channel"},
               {"id", 1500000001},
               {"title", "Статистика"},
               {"username", "stats"},
               {"messages", messages}},
              {{"kind", "channel"},
               {"id", 1500000002},
               {"title", "Источник"},
               {"username", "source_channel"},
               {"is_member", false}},
              {{"kind", "basic_group"}, {"id", 1500000003}, {"title", "Группа"}}}}};
}

namespace {

// A signed-in client over `world` that has found the chat named `username`.
struct ReadingClient {
    ScratchFolder folder;
    Client client;
    std::int64_t chat_id = 0;

    ReadingClient(const Json& world, const char* username)
        : client(write_world(folder.path(), world))
    {
        client.sign_in(folder.path());
        chat_id = client.request({{"@type", "searchPublicChat"}, {"username", username}})["id"];
    }

    nlohmann::ordered_json whole_history()
    {
        auto messages = nlohmann::ordered_json::array();
        for (std::int64_t from = 0;;) {
            const auto page = client.request_in_order({{"@type", "getChatHistory"},
                                                       {"chat_id", chat_id},
                                                       {"from_message_id", from},
                                                       {"offset", 0},
                                                       {"limit", 100}});
            if (page["messages"].empty()) {
                return messages;
            }
            for (const auto& message : page["messages"]) {
                messages.push_back(message);
                from = message["id"];
            }
        }
    }

    nlohmann::ordered_json by_date(std::int64_t date)
    {
        return client.request_in_order(
            {{"@type", "getChatMessageByDate"}, {"chat_id", chat_id}, {"date", date}});
    }
};

}  // namespace

TEST(StandInStatistics, PostsCarryInteractionsEditsAlbumsAndForwardsInTdlibsShapes)
{
    ReadingClient reader(statistics_world(), "stats");
    std::size_t page_index = 0;
    const auto page = reader.client.request_in_order({{"@type", "getChatHistory"},
                                                      {"chat_id", reader.chat_id},
                                                      {"from_message_id", 6 << 20},
                                                      {"offset", 0},
                                                      {"limit", 100}},
                                                     &page_index);
    ASSERT_EQ(page["messages"].size(), 5u);
    EXPECT_EQ(shape_problem(page), "");

    const auto& post = page["messages"][0];
    EXPECT_EQ(post["edit_date"], 1700000600);
    EXPECT_EQ(post["media_album_id"], "13571113151719212");
    const auto& info = post["interaction_info"];
    EXPECT_EQ(info["view_count"], 1200);
    EXPECT_EQ(info["forward_count"], 7);
    EXPECT_EQ(info["reply_info"]["reply_count"], 3);
    const auto& reactions = info["reactions"]["reactions"];
    ASSERT_EQ(reactions.size(), 3u);
    EXPECT_EQ(reactions[0]["type"], (Json{{"@type", "reactionTypeEmoji"}, {"emoji", "👍"}}));
    EXPECT_EQ(reactions[1]["type"]["custom_emoji_id"], known_custom_emoji);
    EXPECT_EQ(reactions[2]["type"], (Json{{"@type", "reactionTypePaid"}}));
    EXPECT_EQ((std::vector<int>{reactions[0]["total_count"], reactions[1]["total_count"],
                                reactions[2]["total_count"]}),
              (std::vector<int>{10, 4, 2}));

    const auto& channel_post = page["messages"][1];
    EXPECT_TRUE(channel_post["interaction_info"]["reply_info"].is_null())
        << "a channel without a discussion group has no reply info";
    EXPECT_TRUE(channel_post["interaction_info"]["reactions"].is_null());
    EXPECT_EQ(channel_post["forward_info"]["origin"]["author_signature"], "Редактор");
    EXPECT_TRUE(page["messages"][2]["interaction_info"].is_null());
    EXPECT_EQ(page["messages"][2]["edit_date"], 0);
    EXPECT_EQ(page["messages"][2]["media_album_id"], "0");
    EXPECT_EQ(page["messages"][3]["forward_info"]["origin"]["sender_name"], "Аноним");

    // Each origin is introduced before the page that names it, as a sender would be.
    const auto before_page = [&](const std::function<bool(const Json&)>& wanted) {
        return reader.client.position(wanted) < page_index;
    };
    EXPECT_TRUE(before_page([](const Json& o) {
        return o.value("@type", "") == "updateNewChat" && o["chat"]["id"] == source_chat_id &&
               o["chat"]["title"] == "Источник";
    }));
    EXPECT_TRUE(before_page([](const Json& o) {
        return o.value("@type", "") == "updateSupergroup" && o["supergroup"]["id"] == 1500000002 &&
               o["supergroup"]["usernames"]["active_usernames"] == Json{"source_channel"};
    }));
    EXPECT_TRUE(before_page([](const Json& o) {
        return o.value("@type", "") == "updateUser" && o["user"]["id"] == 5 &&
               o["user"]["last_name"] == "Смирнова";
    }));
    EXPECT_TRUE(before_page([](const Json& o) {
        return o.value("@type", "") == "updateNewChat" && o["chat"]["id"] == group_chat_id &&
               o["chat"]["title"] == "Группа";
    }));
    EXPECT_EQ(reader.client.request({{"@type", "getChat"}, {"chat_id", source_chat_id}})["title"],
              "Источник")
        << "a chat an origin named is known to getChat from then on";
    reader.client.close();
}

TEST(StandInStatistics, ChatMessageByDateIsTheNewestNotLaterThanTheDate)
{
    ReadingClient reader(statistics_world(), "stats");
    const auto server_id = [](const nlohmann::ordered_json& message) {
        return message.value("@type", "") == "message" ? message["id"].get<std::int64_t>() >> 20
                                                       : -1;
    };
    struct Case {
        std::int64_t date;
        std::int64_t expected;  // the message's server id
    };
    for (const Case& c : {Case{1800000000, 5}, Case{1700000500, 5}, Case{1700000499, 4},
                          Case{1700000300, 3}, Case{1700000299, 1}, Case{1700000100, 1}}) {
        const auto message = reader.by_date(c.date);
        EXPECT_EQ(server_id(message), c.expected) << c.date;
        EXPECT_EQ(shape_problem(message), "") << c.date;
    }
    const auto none = reader.by_date(1700000099);
    EXPECT_EQ(none["@type"], "error");
    EXPECT_EQ(none["code"], 404);
    EXPECT_EQ(none["message"], "Not Found");
    EXPECT_EQ(reader.client.request({{"@type", "getChatMessageByDate"},
                                     {"chat_id", -1009999999999},
                                     {"date", 1700000500}})["message"],
              "Chat not found");
    reader.client.close();
}

TEST(StandInStatistics, CustomEmojiStickersOfKnownIdsAtMost200ARequest)
{
    ReadingClient reader(statistics_world(), "stats");
    const auto stickers = reader.client.request_in_order(
        {{"@type", "getCustomEmojiStickers"},
         {"custom_emoji_ids", {known_custom_emoji, "777", std::stoll(known_custom_emoji)}}});
    ASSERT_EQ(stickers["@type"], "stickers");
    EXPECT_EQ(shape_problem(stickers), "");
    ASSERT_EQ(stickers["stickers"].size(), 1u) << "unknown ids are left out, each id once";
    const auto& sticker = stickers["stickers"][0];
    EXPECT_EQ(sticker["emoji"], "👍");
    EXPECT_EQ(sticker["full_type"]["@type"], "stickerFullTypeCustomEmoji");
    EXPECT_EQ(sticker["full_type"]["custom_emoji_id"], known_custom_emoji);

    Json many = Json::array();
    for (int i = 1; i <= 200; ++i) {
        many.push_back(std::to_string(i));
    }
    EXPECT_EQ(reader.client.request(
                  {{"@type", "getCustomEmojiStickers"}, {"custom_emoji_ids", many}})["stickers"],
              Json::array());
    many.push_back(known_custom_emoji);
    const auto refused =
        reader.client.request({{"@type", "getCustomEmojiStickers"}, {"custom_emoji_ids", many}});
    EXPECT_EQ(refused["code"], 400);
    EXPECT_EQ(refused["message"], "Too many custom emoji identifiers specified");
    EXPECT_EQ(reader.client.request({{"@type", "getCustomEmojiStickers"},
                                     {"custom_emoji_ids", {"not a number"}}})["@type"],
              "error");
    reader.client.close();
}

Json synthetic_world(bool statistics)
{
    return {{"account", small_account},
            {"chats",
             {{{"kind", "channel"},
               {"id", 32},
               {"username", "stats_channel"},
               {"synthetic",
                {{"seed", 3}, {"posts", 400}, {"members", 50}, {"statistics", statistics}}}}}}};
}

TEST(StandInStatistics, SyntheticPostsCarryStatisticsBesideTheSameTexts)
{
    ReadingClient plain(synthetic_world(false), "stats_channel");
    ReadingClient rich(synthetic_world(true), "stats_channel");
    const auto plain_posts = plain.whole_history();
    const auto rich_posts = rich.whole_history();
    ASSERT_EQ(rich_posts.size(), 400u);
    ASSERT_EQ(plain_posts.size(), 400u);
    EXPECT_EQ(shape_problem(rich_posts), "");

    std::set<std::string> reaction_kinds;
    std::set<std::string> origin_kinds;
    std::set<std::string> custom_emoji;
    int edited = 0;
    int in_albums = 0;
    for (std::size_t i = 0; i < rich_posts.size(); ++i) {
        const auto& post = rich_posts[i];
        ASSERT_EQ(post["content"], plain_posts[i]["content"]) << "the same text and media";
        ASSERT_EQ(post["date"], plain_posts[i]["date"]);
        EXPECT_TRUE(plain_posts[i]["interaction_info"]["reply_info"].is_null());
        EXPECT_TRUE(plain_posts[i]["forward_info"].is_null());
        const auto& info = post["interaction_info"];
        EXPECT_EQ(info["view_count"], plain_posts[i]["interaction_info"]["view_count"]);
        EXPECT_TRUE(info["reply_info"].is_object());
        if (info["reactions"].is_object()) {
            for (const auto& reaction : info["reactions"]["reactions"]) {
                reaction_kinds.insert(reaction["type"]["@type"].get<std::string>());
                EXPECT_GT(reaction["total_count"], 0);
                if (reaction["type"]["@type"] == "reactionTypeCustomEmoji") {
                    custom_emoji.insert(reaction["type"]["custom_emoji_id"].get<std::string>());
                }
            }
        }
        if (post["forward_info"].is_object()) {
            origin_kinds.insert(post["forward_info"]["origin"]["@type"].get<std::string>());
        }
        edited += post["edit_date"] != 0 ? 1 : 0;
        in_albums += post["media_album_id"] != "0" ? 1 : 0;
    }
    EXPECT_EQ(reaction_kinds, (std::set<std::string>{"reactionTypeEmoji", "reactionTypeCustomEmoji",
                                                     "reactionTypePaid"}));
    EXPECT_EQ(origin_kinds,
              (std::set<std::string>{"messageOriginHiddenUser", "messageOriginUser"}));
    EXPECT_GT(edited, 10);
    EXPECT_EQ(in_albums, 24) << "three posts of every fifty";

    // Every custom emoji a reaction uses has its sticker.
    Json ids = Json::array();
    for (const auto& id : custom_emoji) {
        ids.push_back(id);
    }
    const auto stickers = rich.client.request(
        {{"@type", "getCustomEmojiStickers"}, {"custom_emoji_ids", ids}})["stickers"];
    EXPECT_EQ(stickers.size(), custom_emoji.size());
    for (const auto& sticker : stickers) {
        EXPECT_FALSE(sticker["emoji"].get<std::string>().empty());
    }

    // By date: each post's own date finds it, a second earlier finds the next older one.
    for (const std::size_t i :
         {std::size_t{0}, std::size_t{1}, std::size_t{137}, std::size_t{399}}) {
        const auto date = rich_posts[i]["date"].get<std::int64_t>();
        const auto id_at = [&](std::size_t k) { return rich_posts[k]["id"].get<std::int64_t>(); };
        EXPECT_EQ(rich.by_date(date)["id"], id_at(i)) << i;
        EXPECT_EQ(shape_problem(rich.by_date(date)), "");
        if (i + 1 < rich_posts.size()) {
            EXPECT_EQ(rich.by_date(date - 1)["id"], id_at(i + 1)) << i;
        } else {
            EXPECT_EQ(rich.by_date(date - 1)["code"], 404);
        }
    }
    EXPECT_EQ(rich.by_date(rich_posts[0]["date"].get<std::int64_t>() + 100000)["id"],
              rich_posts[0]["id"].get<std::int64_t>());
    plain.client.close();
    rich.client.close();
}
