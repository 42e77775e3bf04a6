// Opening the stored session and closing the gateway, over the stand-in.

#include "core/session_folder.h"
#include "core/session_lock.h"
#include "core/session_store.h"
#include "core/td_client.h"
#include "orvanta/telegram/gateway_fixture.h"
#include "core/session_lock_holder.h"

namespace orvanta::testing {
namespace {

// Drives a gateway through auth() and stop() and compares the outcome with the exact text or
// SessionProblem the user's side depends on. A typical test describes Telegram's behaviour with
// set_world(), puts a session into session_file, and only then calls auth(), because that call
// reads both. The session file, the folders listed by temporary_folders() and the session lock are
// shared by the gateways of one test. A gateway that got as far as its client keeps the session
// until stop() or destruction, so a second one on the same file has to come after that. Many
// checks therefore ask about what is left behind as well as about the failure itself.
const std::string missing_session =
    "Файл сессии не найден.\n"
    "\n"
    "Для решения проблемы:\n"
    "1. Запустите файл loginkit.exe\n"
    "2. Введите номер телефона и код подтверждения\n"
    "3. После успешной авторизации запустите это приложение снова";

const std::string stale_session =
    "Сессия устарела или недействительна.\n"
    "\n"
    "Для решения проблемы:\n"
    "1. Удалите файл telegram_session.txt\n"
    "2. Запустите файл loginkit.exe\n"
    "3. Введите номер телефона и код подтверждения\n"
    "4. После успешной авторизации запустите это приложение снова";

const std::string session_in_use =
    "Сессия Telegram уже используется другой программой (Orvanta или loginkit). "
    "Дождитесь её завершения и повторите.";

// Adds to the common fixture a way to build fresh gateways and to classify their failures. Failure
// texts and problem kinds are checked separately, because a kind must hold whatever the wording.
class GatewayAuthTest : public GatewayTest {
protected:
    // Each call gives a new gateway over the same session file, with nothing opened yet; opening
    // starts at auth().
    TelegramAPI make_gateway()
    {
        return TelegramAPI(12345, "0123456789abcdef0123456789abcdef", options());
    }

    // The kind of session problem a fresh gateway's auth fails with; nothing
    // when it fails otherwise or succeeds.
    std::optional<SessionProblem> auth_problem()
    {
        // The gateway is a temporary, destroyed while the exception unwinds and before a handler
        // runs. A session it held is thus free again when this method returns.
        try {
            make_gateway().auth();
        } catch (const SessionUnavailable& unavailable) {
            // Only this handler yields a kind. Other standard exceptions, such as a session in use
            // or a key that does not fit, end as nullopt, just as success does, so callers check
            // the failure text too.
            return unavailable.problem();
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }
};

TEST_F(GatewayAuthTest, ConstructionTouchesNothing)
{
    TelegramAPI gateway(42, "hash", options());
    EXPECT_EQ(gateway.api_id, 42);
    EXPECT_EQ(gateway.api_hash, "hash");
    EXPECT_EQ(gateway.session_file, session_file.string());
    EXPECT_FALSE(client_open());
    EXPECT_TRUE(temporary_folders().empty());
    EXPECT_EQ(TelegramAPI(1, "h").session_file, "telegram_session.txt");
}

TEST_F(GatewayAuthTest, MissingSessionFileGivesTheSixLinesAndStopDoesNothing)
{
    set_world(rich_world());
    TelegramAPI gateway = make_gateway();
    EXPECT_EQ(failure_of([&] { gateway.auth(); }), missing_session);
    EXPECT_EQ(auth_problem(), SessionProblem::missing);
    EXPECT_FALSE(client_open());
    EXPECT_NO_THROW(gateway.stop());
    EXPECT_TRUE(temporary_folders().empty());
}

TEST_F(GatewayAuthTest, FailuresBeforeTheClientLeaveItAbsent)
{
    set_world(rich_world());
    const std::string good = session_text_with(stand_in_binlog(true, me_id, marker), marker);
    const std::string damaged_prefix = "Сессия повреждена и не может быть восстановлена";
    const struct {
        const char* name;
        std::string content;
        std::string failure;  // the whole text, or its beginning for damaged sessions
        std::optional<SessionProblem> problem;
    } cases[] = {
        {"empty file", "", "Файл сессии пустой. Пересоздайте сессию.", SessionProblem::empty},
        {"only line breaks", "\n\r\n\n", "Файл сессии пустой. Пересоздайте сессию.",
         SessionProblem::empty},
        {"only blanks", "  \t \u00a0 ", "Файл сессии пустой. Пересоздайте сессию.",
         SessionProblem::empty},
        {"not UTF-8", "tdsession1:\xc3\x28",
         "Не удалось прочитать файл сессии «" + session_file.string() +
             "»: это не текст в кодировке UTF-8",
         SessionProblem::unreadable},
        {"protected by another user", FakeProtector("someone else").protect(good),
         "Не удалось расшифровать сохранённые данные: ключ не подходит", std::nullopt},
        {"checksum does not match", good.substr(0, good.size() - 8) + "AAAAAAA=", damaged_prefix,
         SessionProblem::damaged},
        {"not a session text", "hello", damaged_prefix, SessionProblem::damaged},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        write_file(session_file, expected.content);
        TelegramAPI gateway = make_gateway();
        EXPECT_TRUE(failure_of([&] { gateway.auth(); }).starts_with(expected.failure))
            << failure_of([&] { gateway.auth(); });
        EXPECT_EQ(auth_problem(), expected.problem);
        EXPECT_FALSE(client_open());
        EXPECT_NO_THROW(gateway.stop());
        EXPECT_TRUE(temporary_folders().empty());
    }
}

TEST_F(GatewayAuthTest, StoredSessionInEveryAcceptedFormSignsIn)
{
    set_world(rich_world());
    const std::string text = session_text_with(stand_in_binlog(true, me_id, marker), marker);
    const std::pair<const char*, std::string> cases[] = {
        {"protected", protector->protect(text)},
        {"protected, saved by an editor with a line break", protector->protect(text) + "\r\n"},
        {"plain, as an earlier version wrote it", text},
        {"plain with blanks around", "  " + text + "\n"},
    };
    for (const auto& [name, content] : cases) {
        SCOPED_TRACE(name);
        write_file(session_file, content);
        TelegramAPI gateway = make_gateway();
        EXPECT_TRUE(gateway.auth());
        EXPECT_TRUE(client_open());
        gateway.stop();
        // The desktop program never changes the session file.
        EXPECT_EQ(read_file(session_file), content);
    }
}

// What loginkit does, through the same client and session text, and then a run.
TEST_F(GatewayAuthTest, SessionExportedAfterALoginSignsInLater)
{
    set_world(rich_world());
    {
        SessionFolder folder(scratch.path());
        TdClient client;
        auto state = client.start(
            session_parameters(folder, false, 12345, "0123456789abcdef0123456789abcdef"));
        ASSERT_EQ(state.type(), "authorizationStateWaitPhoneNumber");
        client.request(
            {{"@type", "setAuthenticationPhoneNumber"}, {"phone_number", "+79990000000"}});
        // The sequence of the last state seen is passed in, so the wait is for a state after it.
        // The result replaces state, which gives the next wait its own starting point.
        state = *client.wait_authorization_state(state.sequence, 5s);
        ASSERT_EQ(state.type(), "authorizationStateWaitCode");
        client.request({{"@type", "checkAuthenticationCode"}, {"code", "12345"}});
        ASSERT_EQ(client.wait_authorization_state(state.sequence, 5s)->type(),
                  "authorizationStateReady");

        SessionData session;
        session.api_id = 12345;
        // One marker goes to two places: into the database through setOption and into the exported
        // text. auth() compares them, and a difference is reported as a damaged session.
        session.marker = make_session_marker();
        client.request({{"@type", "setOption"},
                        {"name", std::string(session_marker_option)},
                        {"value", {{"@type", "optionValueString"}, {"value", session.marker}}}});
        // The option has to be set before the close, and the binlog read after it, so that the
        // file on disk holds both the login and the marker.
        client.close();
        session.binlog = read_binlog_file(folder.database_directory(), false);
        write_session_file(session_file, encode_session_text(session), *protector);
    }
    TelegramAPI gateway = make_gateway();
    EXPECT_TRUE(gateway.auth());
    EXPECT_EQ(gateway.get_channel_data_from_link("news").id, news_id);
    gateway.stop();
}

TEST_F(GatewayAuthTest, RestoredDatabaseIsPrivateAndGoneAfterStop)
{
    set_world(rich_world());
    store_session();
    // A killed run left its folder behind.
    const auto leftover = temporary_root / "orvanta-session-killed";
    // The leftover has to exist before auth(), since starting a run is what clears it away.
    // Exactly one folder afterwards, and a different one, shows both the removal and the new copy.
    std::filesystem::create_directories(leftover / "db");
    write_file(leftover / "db" / "td.binlog", "old session");

    TelegramAPI gateway = make_gateway();
    gateway.auth();
    const auto folders = temporary_folders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_NE(folders[0], leftover);
    // The binlog is enough to act as the account, so only the owner may enter the folder (0700) or
    // read and write the file (0600).
    EXPECT_EQ(mode_of(folders[0]), 0700u);
    EXPECT_EQ(mode_of(folders[0] / "db" / "td.binlog"), 0600u);

    gateway.stop();
    EXPECT_TRUE(temporary_folders().empty());
}

TEST_F(GatewayAuthTest, SignedOutSessionsGiveTheSevenLinesInBothForms)
{
    const struct {
        const char* name;
        json session;
    } cases[] = {
        {"no account at once", {{"signed_in", false}}},
        {"ready until the server refuses it", {{"revoked", true}}},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        json world = rich_world();
        world["session"] = expected.session;
        set_world(world);
        store_session();
        TelegramAPI gateway = make_gateway();
        EXPECT_EQ(failure_of([&] { gateway.auth(); }), stale_session);
        EXPECT_TRUE(client_open());
        EXPECT_NO_THROW(gateway.stop());
        EXPECT_TRUE(temporary_folders().empty());
        EXPECT_EQ(auth_problem(), SessionProblem::signed_out);
    }
}

TEST_F(GatewayAuthTest, DatabaseThatTdlibDiscardsIsDamagedNotSignedOut)
{
    set_world(rich_world());
    // A sound envelope around a database TDLib cannot read: it starts afresh,
    // which would look like a signed-out account.
    write_file(session_file,
               protector->protect(session_text_with("garbage, not a binlog", marker)));
    TelegramAPI gateway = make_gateway();
    const std::string failure = failure_of([&] { gateway.auth(); });
    EXPECT_TRUE(failure.starts_with("Сессия повреждена и не может быть восстановлена")) << failure;
    EXPECT_NE(failure.find("файл сессии"), std::string::npos);
    EXPECT_TRUE(client_open());
    gateway.stop();
    EXPECT_EQ(auth_problem(), SessionProblem::damaged);

    // A binlog from another login (its marker differs) is refused the same way.
    write_file(session_file, protector->protect(session_text_with(
                                 stand_in_binlog(true, me_id, "another marker"), marker)));
    TelegramAPI other = make_gateway();
    const std::string other_failure = failure_of([&] { other.auth(); });
    EXPECT_TRUE(other_failure.starts_with("Сессия повреждена")) << other_failure;
    other.stop();
    EXPECT_EQ(auth_problem(), SessionProblem::damaged);
}

TEST_F(GatewayAuthTest, UnreachableTelegramFailsWithinTheLimit)
{
    json world = rich_world();
    world["network"] = "unreachable";
    set_world(world);
    store_session();
    TelegramOptions short_limits = options();
    short_limits.client.connect_timeout = 300ms;
    TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", short_limits);
    EXPECT_EQ(failure_of([&] { gateway.auth(); }),
              "Не удалось подключиться к Telegram за 300 мс. Проверьте подключение к интернету.");
    EXPECT_TRUE(client_open());
    EXPECT_NO_THROW(gateway.stop());
    EXPECT_TRUE(temporary_folders().empty());
}

TEST_F(GatewayAuthTest, TheProxyIsAddedBeforeConnectingAndNamedWhenUnreachable)
{
    const std::string secret = "dd0123456789abcdef0123456789abcdef";
    const auto record = scratch / "proxies.jsonl";
    json world = rich_world();
    world["proxy_record"] = record.string();
    set_world(world);
    store_session();
    TelegramOptions with_proxy = options();
    with_proxy.client.proxy = parse_proxy("https://t.me/proxy?server=10.1.2.3&port=443&secret=" + secret);
    {
        TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", with_proxy);
        EXPECT_TRUE(gateway.auth());
        gateway.stop();
    }
    const auto added = json::parse(read_file(record));
    EXPECT_EQ(added["enable"], true);
    EXPECT_EQ(added["proxy"]["server"], "10.1.2.3");
    EXPECT_EQ(added["proxy"]["port"], 443);
    EXPECT_EQ(added["proxy"]["type"]["@type"], "proxyTypeMtproto");
    EXPECT_TRUE(added["proxy"]["type"]["secret"] == secret);

    world["network"] = "unreachable";
    set_world(world);
    with_proxy.client.connect_timeout = 300ms;
    TelegramAPI unreachable(12345, "0123456789abcdef0123456789abcdef", with_proxy);
    const std::string failure = failure_of([&] { unreachable.auth(); });
    EXPECT_EQ(failure,
              "Не удалось подключиться к Telegram за 300 мс через прокси 10.1.2.3:443. Проверьте, "
              "что прокси доступен, и подключение к интернету.");
    unreachable.stop();
}

TEST_F(GatewayAuthTest, RefusedApiIdIsTdlibsFailureUnchanged)
{
    set_world(rich_world());
    store_session();
    TelegramAPI gateway(0, "0123456789abcdef0123456789abcdef", options());
    EXPECT_EQ(failure_of([&] { gateway.auth(); }),
              "Valid api_id must be provided. Can be obtained at https://my.telegram.org");
    EXPECT_TRUE(client_open());
    gateway.stop();
}

TEST_F(GatewayAuthTest, FailingDisconnectPassesUnchangedAndStillRemovesTheCopy)
{
    json world = rich_world();
    world["errors"] = {{{"method", "close"}, {"code", 500}, {"message", "Close refused"}}};
    set_world(world);
    store_session();
    TelegramAPI gateway = make_gateway();
    gateway.auth();
    // The error from closing reaches the caller, yet the folder must already be gone by then:
    // removing the copy may not depend on the close succeeding.
    EXPECT_EQ(failure_of([&] { gateway.stop(); }), "Close refused");
    EXPECT_TRUE(temporary_folders().empty());
    // The run ends without waiting for that client again.
    const auto again = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(gateway.stop());
    EXPECT_LT(std::chrono::steady_clock::now() - again, 1s);
}

// Two clients on copies of one session make Telegram drop it: a run waits
// for nothing and refuses while another run or loginkit holds the session.
TEST_F(GatewayAuthTest, SessionInUseElsewhereIsRefusedBeforeTheClient)
{
    set_world(rich_world());
    {
        SessionLockHolder other(session_file);

        // No session at all is still the first thing the user hears of.
        TelegramAPI without_session = make_gateway();
        EXPECT_EQ(failure_of([&] { without_session.auth(); }), missing_session);

        store_session();
        const std::string stored = read_file(session_file);
        TelegramAPI gateway = make_gateway();
        const std::string failure = failure_of([&] { gateway.auth(); });
        EXPECT_EQ(failure, session_in_use);
        // Not one of the texts after which the run sends the user to loginkit.
        for (const char* phrase : {"Файл сессии не найден", "Сессия устарела", "файл сессии"}) {
            EXPECT_EQ(failure.find(phrase), std::string::npos) << phrase;
        }
        EXPECT_EQ(auth_problem(), std::nullopt);
        EXPECT_FALSE(client_open());
        EXPECT_NO_THROW(gateway.stop());
        EXPECT_TRUE(temporary_folders().empty());
        EXPECT_EQ(read_file(session_file), stored);
        other.release();
    }

    TelegramAPI gateway = make_gateway();
    EXPECT_TRUE(gateway.auth());
    // Held for the whole run, against a second holder in this process too.
    EXPECT_THROW(SessionLock{session_file}, SessionInUseError);
    EXPECT_EQ(gateway.get_channel_data_from_link("news").id, news_id);
    EXPECT_THROW(SessionLock{session_file}, SessionInUseError);
    gateway.stop();
    EXPECT_TRUE(SessionLock(session_file).is_held());
}

TEST_F(GatewayAuthTest, RunThatFailsAfterTheClientReleasesTheSessionAtStop)
{
    json world = rich_world();
    world["session"] = {{"revoked", true}};
    set_world(world);
    store_session();
    {
        TelegramAPI gateway = make_gateway();
        EXPECT_EQ(failure_of([&] { gateway.auth(); }), stale_session);
        // A failed auth() does not let go by itself once a client exists; stop() does. The
        // temporary lock below then succeeds and frees the session at the end of its statement.
        EXPECT_THROW(SessionLock{session_file}, SessionInUseError);
        gateway.stop();
        EXPECT_TRUE(SessionLock(session_file).is_held());
    }
    // A gateway dropped without stop() lets go as well.
    set_world(rich_world());
    {
        TelegramAPI gateway = make_gateway();
        EXPECT_TRUE(gateway.auth());
    }
    EXPECT_TRUE(SessionLock(session_file).is_held());
}

TEST_F(GatewayAuthTest, LockFileThatCannotBeMadeDoesNotStopTheRun)
{
    set_world(rich_world());
    store_session();
    // A directory now occupies the lock file's path, so no file can be opened there. The run has
    // to go on without the lock instead of failing.
    std::filesystem::create_directory(SessionLock::lock_file_of(session_file));
    TelegramAPI gateway = make_gateway();
    EXPECT_TRUE(gateway.auth());
    EXPECT_EQ(gateway.get_channel_data_from_link("news").id, news_id);
    gateway.stop();
}

}  // namespace
}  // namespace orvanta::testing
