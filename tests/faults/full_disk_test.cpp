// The writes that the core's own tests do not already cover on a full disk
// and in a read-only working folder: a workbook in a folder its user may not
// write, and a document download on a full disk and into a read-only
// download folder. Each fails with its reason, leaves the earlier file as it
// was and nothing beside it. (Settings, the session file and a workbook on a
// full disk: core_settings_file_test, core_atomic_file_test,
// export_workbook_test, loginkit_dialogue_test.)

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "orvanta/export/member_rows.h"
#include "orvanta/export/workbook.h"
#include "orvanta/telegram/gateway_fixture.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

TEST(ReadOnlyFolder, KeepsTheEarlierWorkbook)
{
    ScratchFolder scratch;
    ::chmod(scratch.path().c_str(), 0755);
    const fs::path folder = scratch / "work";
    fs::create_directory(folder);
    const fs::path file = folder / "users_channel_1_20240302_210640.xlsx";
    User user;
    user.first_name = "прежний";
    write_workbook(file, MemberRows({user}));
    const std::string earlier = read_file(file);
    ::chmod(file.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);

    const auto failure = failure_as_unprivileged_user([&] {
        write_workbook(file, MemberRows({User{}, User{}}));
    });

    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("Permission denied"), std::string::npos) << *failure;
    EXPECT_EQ(read_file(file), earlier);
    EXPECT_EQ(names_in(folder), std::vector<std::string>{file.filename()});
}

class DownloadFault : public GatewayTest {
protected:
    DownloadFault()
    {
        fs::create_directories(folder);
        write_file(target, "an earlier run's copy");
    }

    // Signs in and fetches message 5's document to the target; before is
    // called just before the fetch.
    void download(const std::function<void()>& before = [] {}) const
    {
        TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", options());
        gateway.auth();
        gateway.get_channel_data_from_link("news");
        for (const Message& message : gateway.get_messages(news_id)) {
            if (message.id == 5) {
                before();
                message.source->download_to(message, target);
            }
        }
    }

    void expect_earlier_file_alone()
    {
        EXPECT_EQ(read_file(target), "an earlier run's copy");
        EXPECT_EQ(names_in(folder), std::vector<std::string>{target.filename()});
    }

    fs::path folder = scratch / "downloads" / "channel_1234567890";
    fs::path target = folder / "msg_5_20240302_210640.pdf";
};

TEST_F(DownloadFault, FullDiskKeepsTheEarlierFile)
{
    set_world(rich_world());
    store_session();
    // Run in a child: only it may not write files past a few bytes, from
    // the download on.
    int status = 0;
    const pid_t child = ::fork();
    if (child == 0) {
        std::optional<FileSizeCap> cap;
        try {
            download([&] { cap.emplace(4); });
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
            // TDLib's own copy fails first on a full disk, with its generic text.
            const std::string text = error.what();
            const bool said_why = text.find("File too large") != std::string::npos ||
                                  text == "File download has failed or was canceled";
            ::_exit(said_why ? 0 : 2);
        }
        ::_exit(1);
    }
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure, 2: a failure without its reason";
    expect_earlier_file_alone();
}

TEST_F(DownloadFault, ReadOnlyFolderKeepsTheEarlierFile)
{
    set_world(rich_world());
    store_session();
    // The unprivileged child reads the session and world and keeps TDLib's
    // temporary database; only the download folder is closed to it.
    for (const fs::path& path : {scratch.path(), scratch / "downloads"}) {
        ::chmod(path.c_str(), 0755);
    }
    ::chmod(temporary_root.c_str(), 0777);
    for (const fs::path& path : {session_file, scratch / "world.json"}) {
        ::chmod(path.c_str(), 0644);
    }
    ::chmod(target.c_str(), 0666);
    ::chmod(folder.c_str(), 0555);

    const auto failure = failure_as_unprivileged_user([&] { download(); });

    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("Permission denied"), std::string::npos) << *failure;
    expect_earlier_file_alone();
}

}  // namespace
}  // namespace orvanta::testing
