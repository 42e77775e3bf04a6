// The whole dialogue of loginkit in-process over the stand-in libtdjson.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/api_id.h"
#include "core/credential_protector.h"
#include "core/session_lock.h"
#include "core/session_text.h"
#include "core/settings_file.h"
#include "loginkit_test_support.h"
#include "support/failure_text.h"
#include "core/session_lock_holder.h"

namespace loginkit::testing {
namespace {

using orvanta::testing::mode_of;
using orvanta::testing::names_in;

std::string script(std::initializer_list<std::string> lines)
{
    std::string text;
    for (const auto& line : lines) {
        text += line + "\n";
    }
    return text;
}

class SessionToolTest : public ::testing::Test {
protected:
    void SetUp() override { fixture.save_settings("12345", test_api_hash); }

    // No secret typed or configured ever shows on the console.
    void expect_no_secrets(const std::string& out)
    {
        EXPECT_FALSE(contains(out, test_code)) << out;
        EXPECT_FALSE(contains(out, test_password)) << out;
        EXPECT_FALSE(contains(out, test_api_hash)) << out;
        EXPECT_FALSE(contains(out, "999 000")) << out;
    }

    // The session file holds the protected form of a session text that the
    // core decodes into a signed-in stand-in database carrying its marker.
    orvanta::SessionData read_back_session()
    {
        const std::string stored = read_file(fixture.session_file());
        EXPECT_TRUE(orvanta::CredentialProtector::is_protected(stored));
        EXPECT_FALSE(ends_with(stored, "\n"));
        EXPECT_EQ(mode_of(fixture.session_file()), 0600u);
        const std::string text =
            orvanta::read_session_file(fixture.session_file(), fixture.protector());
        EXPECT_TRUE(starts_with(text, std::string(orvanta::session_text_prefix)));
        return orvanta::decode_session_text(text);
    }

    void expect_signed_in_database(const orvanta::SessionData& session)
    {
        EXPECT_EQ(session.api_id, 12345);
        EXPECT_EQ(session.marker.size(), 32u);
        const std::string binlog = session.binlog;
        ASSERT_TRUE(starts_with(binlog, "TDLIB-STAND-IN-BINLOG 1\n")) << binlog;
        const auto body = nlohmann::json::parse(binlog.substr(binlog.find('\n') + 1));
        EXPECT_TRUE(body.at("signed_in").get<bool>());
        EXPECT_EQ(body.at("user_id").get<int>(), 100);
        // The marker was stored before TDLib closed the database.
        EXPECT_EQ(body.at("options").at("x-session-marker").at("value"), session.marker);
    }

    void expect_temporary_folders_gone()
    {
        EXPECT_TRUE(names_in(fixture.temporary_root()).empty());
    }

    ToolFixture fixture;
};

TEST_F(SessionToolTest, PlainLoginWritesTheSessionAndPrintsTheClosingLines)
{
    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_success) << run.out;
    EXPECT_TRUE(starts_with(run.out, opening_lines() + "Номер телефона")) << run.out;
    EXPECT_TRUE(ends_with(run.out, "Код подтверждения: " + closing_lines())) << run.out;
    EXPECT_TRUE(contains(run.out, "Код отправлен в Telegram")) << run.out;
    EXPECT_EQ(run.passwords_read, 0);
    expect_no_secrets(run.out);
    expect_signed_in_database(read_back_session());
    expect_temporary_folders_gone();
}

TEST_F(SessionToolTest, TwoStepLoginReadsThePasswordQuietlyAndShowsTheHint)
{
    nlohmann::json world = account_world();
    world["account"]["password"] = test_password;
    world["account"]["password_hint"] = "кличка кота";
    fixture.set_world(world);

    const ToolRun run = fixture.run(script({test_phone, test_code, test_password}));

    EXPECT_EQ(run.status, exit_success) << run.out;
    EXPECT_EQ(run.passwords_read, 1);
    EXPECT_TRUE(contains(run.out, "подсказка: кличка кота")) << run.out;
    EXPECT_TRUE(ends_with(run.out, closing_lines())) << run.out;
    expect_no_secrets(run.out);
    expect_signed_in_database(read_back_session());
}

TEST_F(SessionToolTest, ReplacesAnEarlierSessionFile)
{
    write_file(fixture.session_file(), "an earlier session");

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    ASSERT_EQ(run.status, exit_success) << run.out;
    expect_signed_in_database(read_back_session());
}

// Wrong input is explained and asked again, and the login still succeeds.
struct WrongInputCase {
    const char* name;
    bool two_step;
    std::vector<std::string> lines;
    const char* explanation;
};

void PrintTo(const WrongInputCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionToolWrongInput : public SessionToolTest,
                              public ::testing::WithParamInterface<WrongInputCase> {};

TEST_P(SessionToolWrongInput, IsExplainedAndAskedAgain)
{
    const WrongInputCase& wrong = GetParam();
    nlohmann::json world = account_world();
    if (wrong.two_step) {
        world["account"]["password"] = test_password;
    }
    fixture.set_world(world);
    std::string input;
    for (const auto& line : wrong.lines) {
        input += line + "\n";
    }

    const ToolRun run = fixture.run(input);

    EXPECT_EQ(run.status, exit_success) << run.out;
    EXPECT_TRUE(contains(run.out, wrong.explanation)) << run.out;
    EXPECT_TRUE(ends_with(run.out, closing_lines())) << run.out;
    expect_signed_in_database(read_back_session());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionToolWrongInput,
    ::testing::Values(
        WrongInputCase{
            "WrongCodeThenRight", false, {test_phone, "11111", test_code}, "Неверный код"},
        WrongInputCase{"EmptyCodeThenRight", false, {test_phone, "  ", test_code}, "Код не введён"},
        WrongInputCase{"UnknownNumberThenRight",
                       false,
                       {"+1 555 0100", test_phone, test_code},
                       "Telegram не принял этот номер"},
        WrongInputCase{
            "EmptyNumberThenRight", false, {"", test_phone, test_code}, "Номер не введён"},
        WrongInputCase{"WrongPasswordThenRight",
                       true,
                       {test_phone, test_code, "guess", test_password},
                       "Неверный пароль"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionToolTest, AnExpiredCodeGetsANewOne)
{
    nlohmann::json world = account_world();
    world["errors"] = {{{"method", "checkAuthenticationCode"},
                        {"code", 400},
                        {"message", "PHONE_CODE_EXPIRED"},
                        {"times", 1}}};
    fixture.set_world(world);

    const ToolRun run = fixture.run(script({test_phone, test_code, test_code}));

    EXPECT_EQ(run.status, exit_success) << run.out;
    EXPECT_TRUE(contains(run.out, "Срок действия кода истёк")) << run.out;
    // The stand-in resends by SMS; the tool says where the new code went.
    EXPECT_TRUE(contains(run.out, "Код отправлен в SMS")) << run.out;
    expect_signed_in_database(read_back_session());
}

// End of input or Ctrl+C at each question: a failure status, a clear line,
// no closing line and the earlier session file exactly as it was.
struct BreakOffCase {
    const char* name;
    bool two_step;
    std::vector<std::string> lines;
    bool ctrl_c;
    const char* report;
};

void PrintTo(const BreakOffCase& c, std::ostream* os)
{
    *os << c.name;
}

class SessionToolBreakOff : public SessionToolTest,
                            public ::testing::WithParamInterface<BreakOffCase> {};

TEST_P(SessionToolBreakOff, LeavesTheEarlierSessionAlone)
{
    const BreakOffCase& stop = GetParam();
    nlohmann::json world = account_world();
    if (stop.two_step) {
        world["account"]["password"] = test_password;
    }
    fixture.set_world(world);
    write_file(fixture.session_file(), "the earlier session");
    std::string input;
    for (const auto& line : stop.lines) {
        input += line + "\n";
    }
    // Ctrl+C makes the console read fail, as the end of input does; the
    // flag tells them apart.
    const bool ctrl_c = stop.ctrl_c;

    const ToolRun run =
        fixture.run(input, [ctrl_c](const std::istream& in) { return ctrl_c && in.eof(); });

    EXPECT_EQ(run.status, exit_failure) << run.out;
    EXPECT_TRUE(starts_with(run.out, opening_lines())) << run.out;
    EXPECT_TRUE(contains(run.out, stop.report)) << run.out;
    EXPECT_FALSE(contains(run.out, "Сессия успешно создана")) << run.out;
    EXPECT_EQ(read_file(fixture.session_file()), "the earlier session");
    expect_no_secrets(run.out);
    expect_temporary_folders_gone();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionToolBreakOff,
    ::testing::Values(
        BreakOffCase{"EndOfInputAtPhone", false, {}, false, "Ввод закончился"},
        BreakOffCase{"EndOfInputAtCode", false, {test_phone}, false, "Ввод закончился"},
        BreakOffCase{
            "EndOfInputAtPassword", true, {test_phone, test_code}, false, "Ввод закончился"},
        BreakOffCase{
            "EndOfInputAfterWrongCode", false, {test_phone, "11111"}, false, "Ввод закончился"},
        BreakOffCase{"CtrlCAtPhone", false, {}, true, "Вход прерван (Ctrl+C)"},
        BreakOffCase{
            "CtrlCAtPassword", true, {test_phone, test_code}, true, "Вход прерван (Ctrl+C)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionToolTest, CtrlCWhileTelegramIsUnreachableEndsTheWait)
{
    nlohmann::json world = account_world();
    world["network"] = "unreachable";
    fixture.set_world(world);
    write_file(fixture.session_file(), "the earlier session");
    const auto started = std::chrono::steady_clock::now();
    // Without network TDLib never answers the phone number; Ctrl+C comes
    // while the tool waits for it.
    std::atomic<bool> pressed{false};
    std::thread presser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        pressed = true;
    });

    const ToolRun run =
        fixture.run(script({test_phone}), [&](const std::istream&) { return pressed.load(); });
    presser.join();

    EXPECT_EQ(run.status, exit_failure) << run.out;
    EXPECT_TRUE(contains(run.out, "Вход прерван (Ctrl+C)")) << run.out;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(read_file(fixture.session_file()), "the earlier session");
    expect_temporary_folders_gone();
}

TEST_F(SessionToolTest, ANumberWithoutAccountIsNotRegistered)
{
    nlohmann::json world = account_world();
    world["account"]["needs_registration"] = true;
    fixture.set_world(world);

    const ToolRun run = fixture.run(script({test_phone, test_code, "Иван"}));

    EXPECT_EQ(run.status, exit_failure) << run.out;
    EXPECT_TRUE(contains(run.out, "не зарегистрирован в Telegram")) << run.out;
    EXPECT_TRUE(contains(run.out, "официальном приложении")) << run.out;
    EXPECT_FALSE(std::filesystem::exists(fixture.session_file()));
    expect_temporary_folders_gone();
}

// Failures after the opening lines: a report, a failure status, nothing written.
// settings.json with a "proxy" member beside the credentials.
void save_settings_with_proxy(ToolFixture& fixture, const nlohmann::json& proxy)
{
    orvanta::Settings settings = orvanta::default_settings();
    settings["api_id"] = "12345";
    settings["api_hash"] = test_api_hash;
    settings["proxy"] = proxy;
    orvanta::save_settings(fixture.settings_file(), settings, fixture.protector());
}

TEST_F(SessionToolTest, TheProxyOfTheSettingsIsAppliedAndNamedWithoutItsPassword)
{
    save_settings_with_proxy(fixture, "socks5://anna:topsecretpass@127.0.0.1:1080");
    // Stored protected, read back by the tool.
    ASSERT_FALSE(contains(read_file(fixture.settings_file()), "topsecretpass"));
    const auto record = fixture.folder() / "proxies.jsonl";
    nlohmann::json world = account_world();
    world["proxy_record"] = record.string();
    fixture.set_world(world);

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_success) << run.out;
    EXPECT_TRUE(
        starts_with(run.out, opening_lines() + "Подключение через прокси: 127.0.0.1:1080\n"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "topsecretpass")) << run.out;
    expect_no_secrets(run.out);
    expect_signed_in_database(read_back_session());
    const auto added = nlohmann::json::parse(read_file(record));
    EXPECT_EQ(added["enable"], true);
    EXPECT_EQ(added["proxy"]["server"], "127.0.0.1");
    EXPECT_EQ(added["proxy"]["port"], 1080);
    EXPECT_EQ(added["proxy"]["type"]["@type"], "proxyTypeSocks5");
    EXPECT_EQ(added["proxy"]["type"]["username"], "anna");
    EXPECT_TRUE(added["proxy"]["type"]["password"] == "topsecretpass");
}

TEST_F(SessionToolTest, ATextThatIsNoProxyEndsBeforeConnectingAndStaysInTheSettings)
{
    save_settings_with_proxy(fixture, "socks5://anna:topsecretpass@proxy.example.org");
    const std::string before = read_file(fixture.settings_file());

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_failure);
    EXPECT_EQ(run.out, "Ошибка: Прокси в settings.json (\"proxy\") не подходит: не указан порт\n")
        << run.out;
    EXPECT_EQ(run.backends_made, 0);
    EXPECT_EQ(read_file(fixture.settings_file()), before);
    EXPECT_FALSE(std::filesystem::exists(fixture.session_file()));
}

TEST_F(SessionToolTest, AnApiIdThatIsNotAWholeNumberFailsBeforeConnecting)
{
    for (const std::string api_id : {"abc", "   ", "12.5", "99999999999"}) {
        fixture.save_settings(api_id, test_api_hash);

        const ToolRun run = fixture.run(script({test_phone, test_code}));

        EXPECT_EQ(run.status, exit_failure) << api_id;
        EXPECT_TRUE(starts_with(run.out, opening_lines() + "Ошибка: API ID")) << run.out;
        EXPECT_EQ(run.backends_made, 0) << api_id;
        EXPECT_FALSE(std::filesystem::exists(fixture.session_file()));
    }
}

// The settings dialog stores any API ID that fits TDLib's 32 bits; loginkit
// takes each of them, and says why it refuses the rest.
TEST(ApiIdOfTheSettings, WhatTheDialogStoresIsTakenAndTheRestIsExplained)
{
    const struct {
        const char* text;
        std::optional<std::int32_t> value;
        const char* refusal;
    } cases[] = {
        {"2147483647", 2147483647, nullptr},
        {"-2147483648", -2147483647 - 1, nullptr},
        {"+0012", 12, nullptr},
        {"2147483648", std::nullopt,
         "API ID в settings.json слишком велик: «2147483648». Исправьте его в настройках API "
         "основного приложения."},
        {"-2147483649", std::nullopt,
         "API ID в settings.json слишком велик: «-2147483649». Исправьте его в настройках API "
         "основного приложения."},
        {"12a", std::nullopt,
         "API ID в settings.json должен быть целым числом, а записано «12a». Исправьте его в "
         "настройках API основного приложения."},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        // The dialog's rule and loginkit agree on every text.
        EXPECT_EQ(orvanta::read_api_id(expected.text).ok(), expected.value.has_value());
        if (expected.value) {
            EXPECT_EQ(api_id_from_text(expected.text), *expected.value);
        } else {
            EXPECT_EQ(orvanta::testing::failure_of([&] { api_id_from_text(expected.text); }),
                      expected.refusal);
        }
    }
}

TEST_F(SessionToolTest, TheLargestApiIdTheDialogStoresSignsIn)
{
    fixture.save_settings("2147483647", test_api_hash);

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_success) << run.out;
    EXPECT_EQ(read_back_session().api_id, 2147483647);
}

TEST_F(SessionToolTest, AnApiIdThatTelegramRefusesIsReported)
{
    fixture.save_settings("0", test_api_hash);

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_failure);
    EXPECT_TRUE(contains(
        run.out, "Ошибка: TDLib не принял API ID и API Hash: Valid api_id must be provided"))
        << run.out;
    EXPECT_FALSE(std::filesystem::exists(fixture.session_file()));
    expect_temporary_folders_gone();
}

TEST_F(SessionToolTest, ALoginThatTelegramEndsIsReported)
{
    nlohmann::json world = account_world();
    world["errors"] = {{{"method", "setAuthenticationPhoneNumber"},
                        {"code", 400},
                        {"message", "PHONE_NUMBER_BANNED"}}};
    fixture.set_world(world);

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_failure);
    EXPECT_TRUE(
        contains(run.out, "Ошибка: этот номер заблокирован в Telegram (PHONE_NUMBER_BANNED)"))
        << run.out;
    EXPECT_FALSE(contains(run.out, "Код подтверждения: ")) << run.out;
    EXPECT_FALSE(std::filesystem::exists(fixture.session_file()));
}

TEST_F(SessionToolTest, ASessionFileThatCannotBeWrittenIsReported)
{
    // A folder in the file's place cannot be replaced by a file (also for root).
    std::filesystem::create_directories(fixture.session_file() / "inside");

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_failure) << run.out;
    EXPECT_TRUE(contains(run.out, "Ошибка: не удалось сохранить telegram_session.txt")) << run.out;
    EXPECT_FALSE(contains(run.out, "Сессия успешно создана")) << run.out;
    EXPECT_TRUE(std::filesystem::is_directory(fixture.session_file() / "inside"));
    expect_temporary_folders_gone();
}

// The two early stops: one line, status 0, no connection, nothing written.
struct EarlyStopCase {
    const char* name;
    std::function<void(ToolFixture&)> prepare;
    const char* line;
};

void PrintTo(const EarlyStopCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const settings_line =
    "Файл settings.json не найден. Сначала настройте API в основном приложении.\n";
const char* const credentials_line =
    "API ID и API Hash не настроены. Сначала настройте API в основном приложении.\n";

void write_settings_bytes(ToolFixture& fixture, const std::string& bytes)
{
    write_file(fixture.settings_file(), bytes);
}

class SessionToolEarlyStop : public ::testing::TestWithParam<EarlyStopCase> {};

TEST_P(SessionToolEarlyStop, PrintsOneLineAndEndsNormally)
{
    ToolFixture fixture;
    write_file(fixture.session_file(), "the earlier session");
    GetParam().prepare(fixture);

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_success);
    EXPECT_EQ(run.out, GetParam().line);
    EXPECT_EQ(run.backends_made, 0);
    EXPECT_EQ(read_file(fixture.session_file()), "the earlier session");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SessionToolEarlyStop,
    ::testing::Values(
        EarlyStopCase{"MissingSettings", [](ToolFixture&) {}, settings_line},
        EarlyStopCase{"EmptySettings", [](ToolFixture& f) { write_settings_bytes(f, ""); },
                      settings_line},
        EarlyStopCase{"ByteOrderMark",
                      [](ToolFixture& f) {
                          write_settings_bytes(
                              f, "\xEF\xBB\xBF{\"api_id\": \"1\", \"api_hash\": \"abc\"}");
                      },
                      settings_line},
        EarlyStopCase{"NotJson",
                      [](ToolFixture& f) { write_settings_bytes(f, "api_id=1\napi_hash=abc"); },
                      settings_line},
        EarlyStopCase{"NotUtf8",
                      [](ToolFixture& f) {
                          write_settings_bytes(f,
                                               "{\"api_id\": \"1\", \"api_hash\": \"ab\xFF\xFE\"}");
                      },
                      settings_line},
        EarlyStopCase{"NotAnObject",
                      [](ToolFixture& f) { write_settings_bytes(f, "[\"1\", \"abc\"]"); },
                      settings_line},
        EarlyStopCase{"SettingsIsAFolder",
                      [](ToolFixture& f) { std::filesystem::create_directory(f.settings_file()); },
                      settings_line},
        EarlyStopCase{"EmptyObject", [](ToolFixture& f) { write_settings_bytes(f, "{}"); },
                      credentials_line},
        EarlyStopCase{"Defaults", [](ToolFixture& f) { f.save_settings("", ""); },
                      credentials_line},
        EarlyStopCase{"EmptyHash", [](ToolFixture& f) { f.save_settings("12345", ""); },
                      credentials_line},
        EarlyStopCase{"EmptyId", [](ToolFixture& f) { f.save_settings("", test_api_hash); },
                      credentials_line},
        EarlyStopCase{"MissingHash",
                      [](ToolFixture& f) { write_settings_bytes(f, "{\"api_id\": \"12345\"}"); },
                      credentials_line},
        EarlyStopCase{"MissingId",
                      [](ToolFixture& f) { write_settings_bytes(f, "{\"api_hash\": \"abc\"}"); },
                      credentials_line},
        EarlyStopCase{"HashProtectedWithAnotherKey",
                      [](ToolFixture& f) {
                          orvanta::Settings settings = orvanta::default_settings();
                          settings["api_id"] = "12345";
                          settings["api_hash"] = test_api_hash;
                          orvanta::save_settings(f.settings_file(), settings, f.other_protector());
                      },
                      credentials_line}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionToolTest, APlainHashOfAnEarlierVersionIsStillUsed)
{
    write_file(
        fixture.settings_file(),
        std::string("{\n  \"api_id\": \"12345\",\n  \"api_hash\": \"") + test_api_hash + "\"\n}");

    const ToolRun run = fixture.run(script({test_phone, test_code}));

    EXPECT_EQ(run.status, exit_success) << run.out;
    expect_signed_in_database(read_back_session());
}

// A second client on the session would make Telegram drop it: while a run of
// the desktop program (or another loginkit) holds it, the tool does not log in.
TEST_F(SessionToolTest, ASessionInUseIsLeftAloneAndNoClientIsMade)
{
    write_file(fixture.session_file(), "the earlier session");
    {
        orvanta::testing::SessionLockHolder desktop_run(fixture.session_file());

        const ToolRun run = fixture.run(script({test_phone, test_code}));

        EXPECT_EQ(run.status, exit_failure);
        EXPECT_EQ(run.out,
                  opening_lines() +
                      "Ошибка: Сессия Telegram уже используется другой программой (Orvanta или "
                      "loginkit). Дождитесь её завершения и повторите.\n");
        EXPECT_EQ(run.backends_made, 0);
        EXPECT_EQ(read_file(fixture.session_file()), "the earlier session");
        expect_temporary_folders_gone();
        desktop_run.release();
    }

    // The tool holds it itself from before the client until the file is written.
    int checks = 0;
    int refused = 0;
    const ToolRun run = fixture.run(script({test_phone, test_code}), [&](const std::istream&) {
        ++checks;
        try {
            orvanta::SessionLock probe(fixture.session_file());
        } catch (const orvanta::SessionInUseError&) {
            ++refused;
        }
        return false;
    });
    EXPECT_EQ(run.status, exit_success) << run.out;
    EXPECT_GT(checks, 0);
    EXPECT_EQ(refused, checks);
    expect_signed_in_database(read_back_session());
    EXPECT_TRUE(orvanta::SessionLock(fixture.session_file()).is_held());
}

}  // namespace
}  // namespace loginkit::testing
