// A hostile channel's documents over the stand-in, fetched by the real media
// source into downloads/ as a run fetches them: whatever names, sizes and
// MIME types they carry, and whatever links were planted in downloads/, each
// file lands in the channel's folder as an entry of its own, and nothing
// outside that folder is written or replaced.

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>

#include "orvanta/export/document_download.h"
#include "orvanta/telegram/gateway_fixture.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

json document_post(int id, const std::string& file_name, const std::string& mime_type, int file)
{
    return {
        {"id", id},
        {"date", 1709413600},
        {"content",
         {{"@type", "messageDocument"},
          {"document",
           {{"file_name", file_name}, {"mime_type", mime_type}, {"document", file_of(file)}}}}}};
}

// The channel "news" whose posts carry the given documents, file 100 + i
// holding the text "file i".
json hostile_world(const std::vector<std::pair<std::string, std::string>>& documents)
{
    json world = rich_world();
    json posts = json::array();
    for (std::size_t i = documents.size(); i-- > 0;) {  // newest first
        const int id = static_cast<int>(i) + 1;
        posts.push_back(document_post(id, documents[i].first, documents[i].second, 100 + id));
        world["files"][std::to_string(100 + id)] = {{"text", "file " + std::to_string(id)}};
    }
    world["chats"][0]["messages"] = posts;
    return world;
}

class HostileDownloads : public GatewayTest {
protected:
    HostileDownloads()
    {
        fs::create_directory(outside);
        if (::chdir(scratch.path().c_str()) != 0) {
            throw std::runtime_error("chdir failed");
        }
    }
    ~HostileDownloads() override { static_cast<void>(::chdir(previous.c_str())); }

    // Fetches every document of the channel into downloads/ as a run does.
    std::vector<MediaInfo> fetch_all(const json& world)
    {
        const auto gateway = signed_in_gateway(world);
        gateway->get_channel_data_from_link("news");
        std::vector<MediaInfo> records;
        for (const Message& message : gateway->get_messages(news_id)) {
            const auto record =
                fetch_message_media(message, news_id, std::nullopt, [](const std::string&) {});
            if (record) {
                records.push_back(*record);
            }
        }
        gateway->stop();
        return records;
    }

    // Every file below the working folder, by its path relative to it, but
    // the session, the world and TDLib's temporary folder.
    std::set<std::string> files_written() const
    {
        std::set<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(scratch.path())) {
            const std::string relative = fs::relative(entry.path(), scratch.path()).string();
            if (entry.is_directory() || relative.starts_with("tmp/") ||
                relative.starts_with("telegram_session.txt") || relative == "world.json") {
                continue;
            }
            found.insert(relative);
        }
        return found;
    }

    fs::path previous = fs::current_path();
    fs::path channel_folder = scratch / "downloads" / "channel_1234567890";
    fs::path outside = scratch / "outside";
};

TEST_F(HostileDownloads, NamesAndTypesNeverLeadOutOfTheChannelFolder)
{
    const std::vector<std::pair<std::string, std::string>> documents{
        {"../../../evil.sh", "application/x-sh"},
        {"..\\..\\evil.bat", "application/octet-stream"},
        {"/etc/cron.d/evil", "text/plain"},
        {"C:\\Windows\\System32\\evil.dll", "application/x-msdownload"},
        {"report.pdf:stream", "application/pdf"},
        {"x.<>:\"|?*\x01\x7f", "image/../../png"},
        {"..", "video/mp4"},
        {".", "audio/../../mpeg"},
        {"", ""},
        {".bashrc", "text/plain"},
        {"name." + std::string(300, 'e'), "application/zip"},
        {"line\nbreak.txt", "text/plain"},
        {"../outside/victim.txt", "text/plain"},
    };
    write_file(outside / "victim.txt", "the user's own file");

    const auto records = fetch_all(hostile_world(documents));

    ASSERT_EQ(records.size(), documents.size());
    std::set<std::string> expected;
    for (const MediaInfo& record : records) {
        if (!record.downloaded) {
            continue;  // a failure (a name too long for the file system) writes nothing
        }
        ASSERT_TRUE(record.file_path.has_value());
        const fs::path path = *record.file_path;
        EXPECT_EQ(path.parent_path(), fs::path("downloads") / "channel_1234567890");
        EXPECT_TRUE(path.filename().string().starts_with("msg_"));
        EXPECT_TRUE(fs::is_regular_file(path));
        expected.insert(path.string());
    }
    EXPECT_GE(expected.size(), documents.size() - 1);
    expected.insert("outside/victim.txt");
    EXPECT_EQ(files_written(), expected);
    EXPECT_EQ(read_file(outside / "victim.txt"), "the user's own file");
}

TEST_F(HostileDownloads, ALinkInPlaceOfTheChannelFolderIsRefused)
{
    fs::create_directory(scratch / "downloads");
    fs::create_directory_symlink(outside, channel_folder);

    const auto records = fetch_all(hostile_world({{"report.pdf", "application/pdf"}}));

    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0].downloaded);
    EXPECT_EQ(records[0].media_type, "error");
    EXPECT_NE(records[0].error.value_or("").find("символическая ссылка"), std::string::npos)
        << records[0].error.value_or("");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(fs::is_symlink(channel_folder));
}

TEST_F(HostileDownloads, LinksAtTheStoredNamesAreReplacedNotFollowed)
{
    fs::create_directories(channel_folder);
    write_file(outside / "victim.txt", "the user's own file");
    write_file(outside / "hard.txt", "another file of the user");
    // Message 1 follows a link to the user's file, message 2 a hard link to
    // another, message 3 a link that leads nowhere yet.
    fs::create_symlink(outside / "victim.txt", channel_folder / "msg_1_20240302_210640.pdf");
    fs::create_hard_link(outside / "hard.txt", channel_folder / "msg_2_20240302_210640.pdf");
    fs::create_symlink(outside / "created.txt", channel_folder / "msg_3_20240302_210640.pdf");

    const auto records = fetch_all(hostile_world({{"a.pdf", "application/pdf"},
                                                  {"b.pdf", "application/pdf"},
                                                  {"c.pdf", "application/pdf"}}));

    ASSERT_EQ(records.size(), 3u);
    for (int id = 1; id <= 3; ++id) {
        const fs::path stored =
            channel_folder / ("msg_" + std::to_string(id) + "_20240302_210640.pdf");
        EXPECT_FALSE(fs::is_symlink(stored)) << id;
        EXPECT_EQ(read_file(stored), "file " + std::to_string(id)) << id;
    }
    EXPECT_EQ(read_file(outside / "victim.txt"), "the user's own file");
    EXPECT_EQ(read_file(outside / "hard.txt"), "another file of the user");
    EXPECT_FALSE(fs::exists(outside / "created.txt"));
}

}  // namespace
}  // namespace orvanta::testing
