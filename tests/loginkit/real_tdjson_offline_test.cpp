// The built loginkit in a child process over the real libtdjson, offline:
// it starts, asks for the phone number, and ends cleanly when the input ends
// or Ctrl+C is pressed, leaving the earlier session file alone. TDLib's own
// log must stay silent.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/started_program.h"

namespace {

using orvanta::testing::read_file;
using orvanta::testing::ScratchFolder;
using orvanta::testing::StartedProgram;
using orvanta::testing::write_file;

const std::string opening_lines =
    "Создание сессии Telegram...\n"
    "Вам будет предложено ввести номер телефона и код подтверждения.\n"
    "\n";
const std::string api_hash = "0123456789abcdef0123456789abcdef";

// loginkit started in folder with its output in out.txt and err.txt, the
// real library first on the library path; it never reads our environment.
std::unique_ptr<StartedProgram> start_loginkit(const std::filesystem::path& folder)
{
    StartedProgram::Options options;
    options.library_folder = std::filesystem::path(ORVANTA_REAL_TDJSON).parent_path();
    options.errors = folder / "err.txt";
    return std::make_unique<StartedProgram>(std::string(ORVANTA_BIN_DIR) + "/loginkit", folder,
                                            folder / "out.txt", options);
}

class LoginkitRealLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A plain hash, as an earlier version wrote it: no key is needed to read it.
        write_file(work / "settings.json",
                   "{\n  \"api_id\": \"12345\",\n  \"api_hash\": \"" + api_hash + "\"\n}");
        write_file(work / "telegram_session.txt", "the earlier session");
    }

    void expect_clean_end(int status, const std::string& report)
    {
        const std::string out = read_file(work / "out.txt");
        EXPECT_EQ(status, 1) << out;
        EXPECT_EQ(out.rfind(opening_lines + "Номер телефона в международном формате", 0), 0u)
            << out;
        EXPECT_NE(out.find(report), std::string::npos) << out;
        EXPECT_EQ(out.find("Сессия успешно создана"), std::string::npos) << out;
        EXPECT_EQ(read_file(work / "err.txt"), "");  // TDLib's log is off
        EXPECT_EQ(out.find(api_hash), std::string::npos);
        EXPECT_EQ(read_file(work / "telegram_session.txt"), "the earlier session");
    }

    ScratchFolder work;
};

TEST_F(LoginkitRealLibrary, EndsCleanlyAtTheEndOfInput)
{
    const auto loginkit = start_loginkit(work.path());
    loginkit->close_input();

    expect_clean_end(loginkit->status(), "Ввод закончился");
}

TEST_F(LoginkitRealLibrary, EndsCleanlyOnCtrlCAtTheQuestion)
{
    const auto loginkit = start_loginkit(work.path());
    ASSERT_EQ(loginkit->wait_for_any({"Номер телефона"}), "Номер телефона");

    ::kill(loginkit->pid(), SIGINT);
    const int status = loginkit->status();
    loginkit->close_input();

    expect_clean_end(status, "Вход прерван (Ctrl+C)");
}

}  // namespace
