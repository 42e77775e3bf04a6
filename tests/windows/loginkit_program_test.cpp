// The built loginkit.exe signs in over the stand-in tdjson.dll, run as a user
// runs it: the program and its DLL in a folder of their own, the working
// folder elsewhere, both with Cyrillic letters and spaces in their names,
// settings.json saved with DPAPI as the desktop program saves it, the answers
// typed into its input. Output through a pipe is UTF-8 with Windows line ends.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/platform/windows/dpapi_protector.h"
#include "core/session_folder.h"
#include "core/session_lock.h"
#include "core/session_text.h"
#include "core/settings_file.h"
#include "windows/windows_test_support.h"

namespace orvanta::windows_testing {
namespace {

const std::string phone = "+7 999 000-00-00";
const std::string code = "24680";
const std::string password = "s3cret пароль";
const std::string api_hash = "0123456789abcdef0123456789abcdef";

const std::string opening_lines =
    "Создание сессии Telegram...\r\n"
    "Вам будет предложено ввести номер телефона и код подтверждения.\r\n"
    "\r\n";
const std::string closing_lines =
    "\u2705 Сессия успешно создана и сохранена в telegram_session.txt\r\n"
    "Теперь можно использовать основное приложение.\r\n";

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

nlohmann::json account_world()
{
    return {{"account",
             {{"user", {{"id", 100}, {"first_name", "Тест"}, {"phone_number", "79990000000"}}},
              {"phone_number", phone},
              {"code", code}}}};
}

// status is empty when the program was still running at the time limit, so comparing it with an
// expected code fails in that case too.
struct ProgramRun {
    std::optional<DWORD> status;
    std::string out;
};

class LoginkitProgramTest : public ::testing::Test {
protected:
    // The members declared at the end of the class are initialised before this body runs, so the
    // folder paths are ready and the list of session folders dates from before the program's
    // start.
    LoginkitProgramTest()
    {
        std::filesystem::create_directory(program_dir);
        std::filesystem::create_directory(work_dir);
        // The program runs from its own copy, so a test can move the DLL away without disturbing
        // the build's files.
        std::filesystem::copy_file(program_folder() / "loginkit.exe", program_dir / "loginkit.exe");
        std::filesystem::copy_file(program_folder().parent_path() / "stand_in" / "tdjson.dll",
                                   program_dir / "tdjson.dll");
        Settings settings = default_settings();
        settings["api_id"] = "12345";
        settings["api_hash"] = api_hash;
        save_settings(work_dir / path_from_text("settings.json"), settings, DpapiProtector());
        set_world(account_world());
    }

    // The stand-in reads stand_in_world.json from the working folder.
    void set_world(const nlohmann::json& world)
    {
        write_bytes(work_dir / path_from_text("stand_in_world.json"), world.dump());
    }

    ProgramRun run(const std::string& input)
    {
        ChildProcess loginkit(program_dir / "loginkit.exe", work_dir);
        // Closing the input at once means that an unexpected extra question meets the end of input
        // and does not wait for an answer.
        loginkit.send_and_close(input);
        ProgramRun result;
        // The output is read to its end before waiting. In the other order a child that filled the
        // pipe would block on writing while the test waited for it to exit.
        result.out = loginkit.read_all_output();
        result.status = loginkit.wait(60000);
        return result;
    }

    std::filesystem::path session_file() const { return work_dir / "telegram_session.txt"; }

    // Parts of the phone number and password are searched for, so a partly printed value is caught
    // as well.
    void expect_no_secrets(const std::string& out)
    {
        EXPECT_FALSE(contains(out, code)) << out;
        EXPECT_FALSE(contains(out, "s3cret")) << out;
        EXPECT_FALSE(contains(out, api_hash)) << out;
        EXPECT_FALSE(contains(out, "999 000")) << out;
    }

    // The session file holds, protected with DPAPI, a session text whose
    // database is signed in to the stand-in's account.
    void expect_signed_in_session()
    {
        const std::string stored = read_bytes(session_file());
        EXPECT_TRUE(CredentialProtector::is_protected(stored));
        EXPECT_FALSE(stored.ends_with("\n"));
        const SessionData session =
            decode_session_text(read_session_file(session_file(), DpapiProtector()));
        EXPECT_EQ(session.api_id, 12345);
        // The parsing below relies on this header line, so a mismatch leaves the helper here.
        ASSERT_TRUE(session.binlog.starts_with("TDLIB-STAND-IN-BINLOG 1\n")) << session.binlog;
        // The JSON body starts right after the first line end, which closes the header.
        const auto body =
            nlohmann::json::parse(session.binlog.substr(session.binlog.find('\n') + 1));
        EXPECT_TRUE(body.at("signed_in").get<bool>());
        EXPECT_EQ(body.at("user_id").get<int>(), 100);
        // The same marker must be in the database and in the session text, which shows that the
        // two belong together.
        EXPECT_EQ(body.at("options").at("x-session-marker").at("value"), session.marker);
    }

    ScratchFolder scratch;
    std::filesystem::path program_dir = scratch / "программа orvanta";
    std::filesystem::path work_dir = scratch / "рабочая папка";
    // Session folders of other runs may already be in Temp, so tests compare against this list and
    // do not expect an empty one.
    std::vector<std::string> folders_before = session_folders();
};

TEST_F(LoginkitProgramTest, PlainLoginWritesTheSessionWithDpapi)
{
    // The local variable hides the method of the same name, hence this->. The answers end in
    // "\r\n" here and in "\n" in the other tests, so both forms are covered.
    const ProgramRun run = this->run(phone + "\r\n" + code + "\r\n");

    EXPECT_EQ(run.status, std::optional<DWORD>(0)) << run.out;
    EXPECT_TRUE(run.out.starts_with(opening_lines + "Номер телефона")) << run.out;
    EXPECT_TRUE(contains(run.out, "Код отправлен в Telegram")) << run.out;
    // Typed answers are not echoed into a pipe, so the closing lines follow the last prompt
    // directly.
    EXPECT_TRUE(run.out.ends_with("Код подтверждения: " + closing_lines)) << run.out;
    expect_no_secrets(run.out);
    expect_signed_in_session();
    // The lock file stays after a finished login, so it belongs in the expected list.
    EXPECT_EQ(names_in(work_dir),
              (std::vector<std::string>{"settings.json", "stand_in_world.json",
                                        "telegram_session.txt", "telegram_session.txt.lock"}));
    EXPECT_EQ(session_folders(), folders_before);
}

TEST_F(LoginkitProgramTest, TwoStepLoginTakesThePasswordFromItsInput)
{
    nlohmann::json world = account_world();
    // With a password in the account, the login needs a third answer after the code.
    world["account"]["password"] = password;
    world["account"]["password_hint"] = "кличка кота";
    set_world(world);

    const ProgramRun run = this->run(phone + "\n" + code + "\n" + password + "\n");

    EXPECT_EQ(run.status, std::optional<DWORD>(0)) << run.out;
    EXPECT_TRUE(contains(run.out, "подсказка: кличка кота")) << run.out;
    EXPECT_TRUE(run.out.ends_with(closing_lines)) << run.out;
    expect_no_secrets(run.out);
    expect_signed_in_session();
}

TEST_F(LoginkitProgramTest, SessionInUseStopsTheLoginAndKeepsTheOldFile)
{
    write_bytes(session_file(), "an earlier session");
    // The test process holds the lock for as long as the child runs, so the child meets a lock
    // owned by another process.
    const SessionLock held(session_file());
    ASSERT_TRUE(held.is_held());

    const ProgramRun run = this->run(phone + "\n" + code + "\n");

    EXPECT_EQ(run.status, std::optional<DWORD>(1)) << run.out;
    EXPECT_TRUE(contains(run.out,
                         "Ошибка: Сессия Telegram уже используется другой программой (Orvanta или "
                         "loginkit). Дождитесь её завершения и повторите.\r\n"))
        << run.out;
    EXPECT_EQ(read_bytes(session_file()), "an earlier session");
    EXPECT_EQ(session_folders(), folders_before);
}

// TDLib is loaded from the program's folder alone: a tdjson.dll planted in
// the working folder (where downloads land) is never loaded.
TEST_F(LoginkitProgramTest, TdjsonInTheWorkingFolderIsNeverLoaded)
{
    // The DLL is moved, not copied, so the working folder, where the child is started, has the
    // sole copy in this test's folders.
    std::filesystem::rename(program_dir / "tdjson.dll", work_dir / "tdjson.dll");

    const ProgramRun run = this->run(phone + "\n" + code + "\n");

    EXPECT_EQ(run.status, std::optional<DWORD>(1)) << run.out;
    EXPECT_TRUE(contains(run.out,
                         "Ошибка: Не удалось загрузить библиотеку TDLib (tdjson.dll). Она "
                         "должна лежать рядом с программой."))
        << run.out;
    EXPECT_FALSE(std::filesystem::exists(session_file()));
}

TEST_F(LoginkitProgramTest, MissingSettingsAreExplainedInRussian)
{
    std::filesystem::remove(work_dir / "settings.json");

    const ProgramRun run = this->run("");

    // Missing settings end the program with status 0, unlike the failures above, which give 1. The
    // exact comparison below also shows that the opening lines are not printed.
    EXPECT_EQ(run.status, std::optional<DWORD>(0)) << run.out;
    EXPECT_EQ(run.out,
              "Файл settings.json не найден. Сначала настройте API в основном приложении.\r\n");
    EXPECT_FALSE(std::filesystem::exists(session_file()));
}

}  // namespace
}  // namespace orvanta::windows_testing
