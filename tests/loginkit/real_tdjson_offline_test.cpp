// The built loginkit in a child process over the real libtdjson, offline:
// it starts, asks for the phone number, and ends cleanly when the input ends
// or Ctrl+C is pressed, leaving the earlier session file alone. TDLib's own
// log must stay silent. And the real library understands every request the
// login sends.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/proxy_setting.h"
#include "core/session_folder.h"
#include "core/session_store.h"
#include "core/td_client.h"
#include "loginkit/login_requests.h"
#include "support/files.h"
#include "support/scratch_folder.h"
#include "support/started_program.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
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

// In-process, at the phone-number step; nothing reaches Telegram: the
// client goes through a proxy on a closed loopback port. Each request is
// parsed before TDLib looks at the state it comes in, so a refusal for the
// state still shows it understood.
TEST(LoginRequestsOverTheRealLibrary, EveryRequestOfTheLoginIsUnderstood)
{
    ScratchFolder scratch;
    const orvanta::SessionFolder folder(scratch.path());
    orvanta::TdClientOptions options;
    options.proxy = orvanta::parse_proxy("socks5://127.0.0.1:1");
    orvanta::TdClient client(options);
    ASSERT_EQ(client.start(orvanta::session_parameters(folder, false, 12345, api_hash)).type(),
              "authorizationStateWaitPhoneNumber");
    // Needs the network, so last: its wait is cut short.
    const json sent[] = {
        loginkit::requests::check_authentication_code("12345"),
        loginkit::requests::resend_authentication_code(),
        loginkit::requests::check_authentication_email_code("12345"),
        loginkit::requests::check_authentication_password("пароль"),
        loginkit::requests::set_authentication_phone_number("+79991234567"),
    };
    const auto answer_of = [&](const json& query) -> std::string {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        try {
            client.request(query,
                           {.check = [&] { return std::chrono::steady_clock::now() > deadline; }});
            return "ok";
        } catch (const orvanta::TdError& error) {
            return error.what();
        } catch (const orvanta::TdAbandoned&) {
            return "still waiting for the network";
        }
    };
    for (const json& query : sent) {
        SCOPED_TRACE(query.value("@type", ""));
        const std::string answer = answer_of(query);
        EXPECT_EQ(answer.find("Failed to parse"), std::string::npos) << answer;
        EXPECT_EQ(answer.find("Unknown class"), std::string::npos) << answer;
    }
    // The check can fail: a field of the wrong shape is refused before anything else.
    const std::string malformed =
        answer_of({{"@type", "checkAuthenticationCode"}, {"code", {{"x", 1}}}});
    EXPECT_NE(malformed.find("Failed to parse"), std::string::npos) << malformed;
    client.close();
}

}  // namespace
