// The writes that the core's own tests do not already cover on a full disk
// and in a read-only working folder: a workbook in a folder its user may not
// write, and a document download on a full disk and into a read-only
// download folder. Each fails with its reason, leaves the earlier file as it
// was and nothing beside it. (Settings, the session file and a workbook on a
// full disk: core_settings_file_test, core_atomic_file_test,
// export_workbook_test, loginkit_dialogue_test.) On a small real disk: the
// downloads of a run never cost its message workbook, and a workbook that
// cannot be written at all says why and leaves nothing.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <optional>

#include "core/core_test_support.h"
#include "orvanta/export/document_download.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_export.h"
#include "orvanta/export/workbook.h"
#include "orvanta/telegram/gateway_fixture.h"
#include "support/small_disk.h"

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

// A working folder on a 12 MiB disk; the channel's posts carry two documents
// of 5 MiB and five of 40 kB. The first large one fits, the second does not
// beside the room kept for the workbook and fails with the reason; the small
// ones after it are fetched; the workbook is written; no partial file is left.
class SmallDiskRun : public GatewayTest, public MessageExportRun {
protected:
    void log(const std::string& line) override { lines.push_back(line); }
    void set_current_message(std::int64_t) override {}
    std::filesystem::path prepare_download_folder(std::int64_t channel_id) override
    {
        return make_download_folder(channel_id, disk / "downloads");
    }
    std::optional<MediaInfo> download(const Message& message, std::int64_t channel_id,
                                      const std::optional<std::filesystem::path>& folder,
                                      const ByteLimit&, const LogLine& log,
                                      const BeforeFetch& before_fetch) override
    {
        return fetch_message_media(message, channel_id, folder, log, before_fetch);
    }

    SmallDisk disk{12 << 20};
    std::vector<std::string> lines;
};

TEST_F(SmallDiskRun, AFullDiskDuringDownloadsNeverCostsTheMessageWorkbook)
{
    ORVANTA_NEED_SMALL_DISK();
    json world = rich_world();
    json posts = json::array();
    for (int id = 9; id >= 1; --id) {
        const bool document = id >= 8 || (id >= 2 && id <= 6);
        posts.push_back(document ? document_post(id, 100 + id)
                                 : json{{"id", id}, {"date", 1709413000 + id}, {"text", "пост"}});
        world["files"][std::to_string(100 + id)] = {{"fill", "s"}, {"size", 40000}};
    }
    world["files"]["109"] = {{"fill", "a"}, {"size", 5 << 20}};
    world["files"]["108"] = {{"fill", "b"}, {"size", 5 << 20}};
    world["chats"][0]["messages"] = posts;
    set_world(world);
    store_session();
    TelegramOptions on_disk = options();
    on_disk.files_root = disk.path();
    TelegramAPI gateway(12345, "0123456789abcdef0123456789abcdef", on_disk);
    gateway.auth();
    gateway.get_channel_data_from_link("news");
    const auto messages = gateway.get_messages(news_id);

    const auto workbook = disk / "messages_channel_1234567890.xlsx";
    export_messages(workbook, messages, {news_id, true, 10.0}, *this);

    ASSERT_GE(lines.size(), 4u);
    EXPECT_TRUE(lines[2].starts_with("Документов к скачиванию: 7, 10.2 МБ; свободно на диске: "))
        << lines[2];
    const auto refused = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Пропущен файл 8: недостаточно места на диске (нужно 5.0 МБ, ");
    });
    EXPECT_NE(refused, lines.end());
    EXPECT_EQ(lines.back(), "Скачано медиафайлов: 6");
    EXPECT_TRUE(std::filesystem::is_regular_file(workbook));
    std::vector<std::string> stored = names_in(disk / "downloads" / "channel_1234567890");
    EXPECT_EQ(stored.size(), 6u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(disk.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".part"), std::string::npos) << entry.path();
        EXPECT_EQ(name.find(".tmp-"), std::string::npos) << entry.path();
    }
}

// The disk is full before the workbook: the failure names the workbook and
// the reason in Russian, with the system's text, and neither a half
// workbook nor the writer's scratch files stay.
TEST(SmallDiskWorkbook, AWorkbookThatCannotBeWrittenSaysWhyAndLeavesNothing)
{
    ORVANTA_NEED_SMALL_DISK();
    SmallDisk disk(1 << 20);
    disk.fill_until(16 << 10);
    std::vector<User> users(2000);
    for (User& user : users) {
        user.first_name = std::string(200, 'u');
    }
    const auto target = disk / "users.xlsx";
    try {
        write_workbook(target, MemberRows(users));
        FAIL() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_EQ(std::string(failure.what()),
                  "не удалось записать файл «" + target.string() +
                      "»: на диске нет места (No space left on device)");
    }
    EXPECT_EQ(names_in(disk.path()), std::vector<std::string>{"filler"});
}

}  // namespace
}  // namespace orvanta::testing
