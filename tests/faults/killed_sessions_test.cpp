// loginkit and a document download, each killed (SIGKILL) at points of a
// whole run over the stand-in: every point of its last stretch, where the
// session file or the document is moved into place, and a sample of the
// rest. The earlier file stays intact or the new one lies complete, the
// session lock dies with the process, and the next run works and clears the
// killed run's temporary database.
//
// Each run happens in a child process: this process never loads TDLib, so
// every child starts from a clean library.

#include <gtest/gtest.h>

#include <string>

#include "core/session_text.h"
#include "faults/kill_plan.h"
#include "faults/kill_points.h"
#include "loginkit/loginkit_test_support.h"
#include "orvanta/telegram/gateway_fixture.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

std::string login_script()
{
    return std::string(loginkit::testing::test_phone) + "\n" + loginkit::testing::test_code + "\n";
}

bool holds_new_session(const loginkit::testing::ToolFixture& fixture)
{
    try {
        const SessionData session =
            decode_session_text(read_session_file(fixture.session_file(), fixture.protector()));
        return session.api_id == 12345 && !session.binlog.empty();
    } catch (const std::exception&) {
        return false;
    }
}

TEST(KilledLoginkit, LeavesTheEarlierSessionOrTheNewOneAndTheNextLoginWorks)
{
    loginkit::testing::ToolFixture fixture;
    fixture.save_settings("12345", loginkit::testing::test_api_hash);
    const auto login = [&] {
        const auto run = fixture.run(login_script());
        if (run.status != loginkit::exit_success) {
            throw std::runtime_error(run.out);
        }
    };
    write_session_file(fixture.session_file(), "tdsession1:earlier", fixture.protector());
    const std::string earlier = read_file(fixture.session_file());

    const std::int64_t points = count_kill_points(login);
    ASSERT_TRUE(holds_new_session(fixture));
    bool saw_earlier = false;
    bool saw_new = false;
    for (const std::int64_t k : kill_plan(points, 40, 25)) {
        SCOPED_TRACE("killed at point " + std::to_string(k) + " of " + std::to_string(points));
        write_file(fixture.session_file(), earlier);
        const KillOutcome outcome = run_killed_at(k, login);
        // Threads and the runtime may make a few calls more or fewer from
        // one run to the next: a run that ended before the point is fine.
        ASSERT_TRUE(outcome.killed || outcome.finished) << outcome.failure;

        const bool intact = read_file(fixture.session_file()) == earlier;
        const bool complete = holds_new_session(fixture);
        EXPECT_TRUE(intact || complete) << "a half session file";
        saw_earlier = saw_earlier || intact;
        saw_new = saw_new || complete;
        for (const auto& name : names_in(fixture.folder())) {
            EXPECT_TRUE(name == "settings.json" || name == "telegram_session.txt" ||
                        name == "telegram_session.txt.lock" ||
                        name.starts_with("telegram_session.txt.tmp-"))
                << name;
        }

        const KillOutcome next = run_killed_at(0, login);
        EXPECT_TRUE(next.finished) << "the next login failed: " << next.failure;
        EXPECT_TRUE(holds_new_session(fixture));
        EXPECT_TRUE(names_in(fixture.temporary_root()).empty())
            << "the killed login's database was not cleared";
    }
    EXPECT_TRUE(saw_earlier);
    EXPECT_TRUE(saw_new);
}

class KilledDownload : public GatewayTest {
protected:
    // Signs in, reads the channel and fetches message 5's document (the
    // stand-in's "PDF content") to the target.
    void download() const
    {
        TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", options());
        gateway.auth();
        gateway.get_channel_data_from_link("news");
        for (const Message& message : gateway.get_messages(news_id)) {
            if (message.id == 5) {
                message.source->download_to(message, target);
            }
        }
        gateway.stop();
    }

    fs::path folder = [this] {
        const auto path = scratch / "downloads" / "channel_1234567890";
        fs::create_directories(path);
        return path;
    }();
    fs::path target = folder / "msg_5_20240302_210640.pdf";
};

TEST_F(KilledDownload, LeavesTheEarlierFileOrTheNewOneAndTheNextRunWorks)
{
    set_world(rich_world());
    store_session();
    const std::string earlier = "an earlier run's copy of the document";
    write_file(target, earlier);

    const std::int64_t points = count_kill_points([&] { download(); });
    ASSERT_EQ(read_file(target), "PDF content");
    bool saw_earlier = false;
    bool saw_new = false;
    for (const std::int64_t k : kill_plan(points, 40, 25)) {
        SCOPED_TRACE("killed at point " + std::to_string(k) + " of " + std::to_string(points));
        write_file(target, earlier);
        const KillOutcome outcome = run_killed_at(k, [&] { download(); });
        // Threads and the runtime may make a few calls more or fewer from
        // one run to the next: a run that ended before the point is fine.
        ASSERT_TRUE(outcome.killed || outcome.finished) << outcome.failure;

        const std::string content = read_file(target);
        EXPECT_TRUE(content == earlier || content == "PDF content") << "a half document";
        saw_earlier = saw_earlier || content == earlier;
        saw_new = saw_new || content == "PDF content";
        for (const auto& name : names_in(folder)) {
            EXPECT_TRUE(name == target.filename() ||
                        name.starts_with(target.filename().string() + ".tmp-"))
                << name;
        }

        const KillOutcome next = run_killed_at(0, [&] { download(); });
        EXPECT_TRUE(next.finished) << "the next run failed: " << next.failure;
        EXPECT_EQ(read_file(target), "PDF content");
        EXPECT_TRUE(temporary_folders().empty()) << "the killed run's database was not cleared";
    }
    EXPECT_TRUE(saw_earlier);
    EXPECT_TRUE(saw_new);
}

}  // namespace
}  // namespace orvanta::testing
