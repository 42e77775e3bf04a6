// Downloads of a message's media through the run's open client.

#include <thread>

#include "orvanta/export/document_download.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/message_export.h"
#include "orvanta/telegram/gateway_fixture.h"

namespace orvanta::testing {
namespace {

// Downloads the media of messages read from a scripted channel and checks the bytes at the target
// and whatever else remains on disk. read_news() signs in, looks up the channel and reads its
// messages; each message then carries the source whose download_to() works through that gateway.
// The gateway is therefore a member that stays open during the downloads, and a test that signs in
// repeatedly drops it first. Targets go to the downloads folder, while TDLib's own files lie in a
// hidden folder beside it, and both are inspected for leftovers.
class GatewayDownloadTest : public GatewayTest {
protected:
    std::vector<Message> read_news(const json& world = rich_world())
    {
        // The gateway is kept in the member, not in a local, because the returned messages still
        // need it for their downloads.
        gateway = signed_in_gateway(world);
        gateway->get_channel_data_from_link("news");
        return gateway->get_messages(news_id);
    }

    // Everything in the download folder, by name.
    std::vector<std::string> folder_content() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(downloads)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator gives names in no particular order; sorted, they can be compared
        // with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<TelegramAPI> gateway;
    // Runs when the fixture is built, after the base class has made scratch, so the folder exists
    // before a test body starts.
    std::filesystem::path downloads = [this] {
        const auto folder = scratch / "downloads";
        std::filesystem::create_directory(folder);
        return folder;
    }();
};

// The result refers into the given vector, so that vector must outlive it; a temporary list would
// leave it dangling. An absent id throws with its number instead of giving a wrong message.
const Message& with_id(const std::vector<Message>& messages, std::int64_t id)
{
    for (const auto& message : messages) {
        if (message.id == id) {
            return message;
        }
    }
    throw std::runtime_error("no message " + std::to_string(id));
}

TEST_F(GatewayDownloadTest, DocumentsAndPhotosLandExactlyAtTheTarget)
{
    const auto messages = read_news();
    const Message& document = with_id(messages, 5);
    document.source->download_to(document, downloads / "msg_5.pdf");
    EXPECT_EQ(read_file(downloads / "msg_5.pdf"), "PDF content");

    const Message& photo = with_id(messages, 4);
    photo.source->download_to(photo, downloads / "msg_4.jpg");
    EXPECT_EQ(read_file(downloads / "msg_4.jpg"), std::string(3000, 'p'));

    // Nothing else is left beside the targets.
    EXPECT_EQ(folder_content(), (std::vector<std::string>{"msg_4.jpg", "msg_5.pdf"}));
}

// TDLib's files folder lies in the working folder beside the downloads, so
// a finished file is renamed into place: written once, never copied out of
// a temporary folder. The folder goes with the run, as do those of killed
// runs; the session's database stays in the temporary folder.
TEST_F(GatewayDownloadTest, TdlibsFilesLieBesideTheDownloadsAndAreMovedIntoPlace)
{
    // Lists the folders anew on each call, so the same lambda serves during the run and after
    // stop().
    const auto files_folders = [this] {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
            if (entry.path().filename().string().starts_with(".orvanta-files-")) {
                found.push_back(entry.path());
            }
        }
        return found;
    };
    const auto stale = scratch / ".orvanta-files-killed";
    // Made before signing in, because that is when folders of killed runs are cleared away.
    std::filesystem::create_directories(stale / "documents");
    write_file(stale / "documents" / "left.pdf", "from a killed run");

    json world = rich_world();
    // TDLib's own copy would still be there while its deletion waits.
    world["latency_ms"] = {{"deleteFile", 3000}};
    const auto messages = read_news(world);
    const auto folders = files_folders();
    ASSERT_EQ(folders.size(), 1u) << "the killed run's folder is gone, this run's is there";
    EXPECT_NE(folders[0], stale);

    const Message& document = with_id(messages, 5);
    document.source->download_to(document, downloads / "msg_5.pdf");
    EXPECT_EQ(read_file(downloads / "msg_5.pdf"), "PDF content");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folders[0])) {
        if (entry.is_regular_file()) {
            left.push_back(entry.path());
        }
    }
    // left.front() is evaluated only if the check fails, which means left has an element; on
    // success the empty vector is not touched.
    EXPECT_TRUE(left.empty()) << "TDLib's file was copied, not moved: " << left.front();
    EXPECT_FALSE(temporary_folders().empty()) << "the session's database stays apart";

    gateway->stop();
    EXPECT_TRUE(files_folders().empty());
}

TEST_F(GatewayDownloadTest, AnEarlierFileIsReplaced)
{
    const auto messages = read_news();
    // The old content differs from the video in length and bytes, so appending to it or keeping
    // part of it would show.
    write_file(downloads / "msg_2", "an earlier run's partial file");
    const Message& video = with_id(messages, 2);
    video.source->download_to(video, downloads / "msg_2");
    EXPECT_EQ(read_file(downloads / "msg_2"), std::string(5000, 'v'));
    EXPECT_EQ(folder_content(), (std::vector<std::string>{"msg_2"}));
}

TEST_F(GatewayDownloadTest, FailuresLeaveNoFileUnderTheTargetName)
{
    const auto messages = read_news();
    const Message& document = with_id(messages, 5);
    // find() giving 0 means that the text begins with this phrase; what follows it is left open.
    EXPECT_EQ(failure_of([&] {
                  document.source->download_to(document, scratch / "absent" / "msg_5.pdf");
              }).find("не удалось записать файл"),
              0u);
    // A missing parent folder is an error for the caller and is not created on the way.
    EXPECT_FALSE(std::filesystem::exists(scratch / "absent"));

    const Message& without_file = with_id(messages, 6);
    EXPECT_EQ(
        failure_of([&] { without_file.source->download_to(without_file, downloads / "msg_6"); }),
        "в сообщении нет файла для скачивания");
    EXPECT_TRUE(folder_content().empty());
}

TEST_F(GatewayDownloadTest, GenericFailuresAreTriedAgainAFewTimes)
{
    const std::string generic = "File download has failed or was canceled";
    // The two cases enclose the limit of three attempts: after two failures the third attempt
    // delivers the file, while three failures use up the attempts and the last error comes out.
    const struct {
        int failures;
        std::string outcome;
    } cases[] = {{2, "PDF content"}, {3, generic}};
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.failures);
        json world = rich_world();
        world["errors"] = {{{"method", "downloadFile"},
                            {"code", 400},
                            {"message", generic},
                            {"times", expected.failures}}};
        const auto messages = read_news(world);
        const Message& document = with_id(messages, 5);
        const std::string failure =
            failure_of([&] { document.source->download_to(document, downloads / "msg_5.pdf"); });
        // Folds both endings into one string: the file's content after success, otherwise the
        // error text.
        const std::string outcome =
            failure == "no failure" ? read_file(downloads / "msg_5.pdf") : failure;
        EXPECT_EQ(outcome, expected.outcome);
        // Dropped before the next turn: assigning over it would build the new gateway first, while
        // the old one still held the session.
        gateway.reset();
        // Otherwise the next turn could find this turn's file. Removing a file that is absent is
        // no error.
        std::filesystem::remove(downloads / "msg_5.pdf");
    }
}

TEST_F(GatewayDownloadTest, OtherFailuresAreNotRepeated)
{
    json world = rich_world();
    // The error is given once, so a second attempt would succeed. Seeing its text proves that
    // download_to() stopped after the first.
    world["errors"] = {{{"method", "downloadFile"},
                        {"code", 400},
                        {"message", "FILE_REFERENCE_EXPIRED"},
                        {"times", 1}}};
    const auto messages = read_news(world);
    const Message& document = with_id(messages, 5);
    EXPECT_EQ(failure_of([&] { document.source->download_to(document, downloads / "msg_5.pdf"); }),
              "FILE_REFERENCE_EXPIRED");
}

TEST_F(GatewayDownloadTest, ShortFloodWaitDuringADownloadIsSleptThrough)
{
    json world = rich_world();
    world["flood_limit_seconds"] = 0;
    // The first request is told to wait one second and the next goes through, so the download must
    // sleep and repeat without the caller's help.
    world["flood_waits"] = {{{"method", "downloadFile"}, {"seconds", 1}, {"times", 1}}};
    const auto messages = read_news(world);
    const Message& document = with_id(messages, 5);
    document.source->download_to(document, downloads / "msg_5.pdf");
    EXPECT_EQ(read_file(downloads / "msg_5.pdf"), "PDF content");
}

TEST_F(GatewayDownloadTest, AStalledDownloadIsCancelledAndTheNextOneWorks)
{
    // Set before read_news() builds the gateway, and repeated as "300 мс" in the expected text.
    download_stall_timeout = 300ms;
    json world = rich_world();
    // A download that never receives a byte: TDLib sends no updateFile meanwhile.
    world["latency_ms"] = {{"downloadFile", 600000}};
    const auto messages = read_news(world);
    const Message& document = with_id(messages, 5);
    EXPECT_EQ(failure_of([&] { document.source->download_to(document, downloads / "msg_5.pdf"); }),
              "загрузка остановилась: за 300 мс не получено ни одного байта, загрузка отменена");
    EXPECT_TRUE(folder_content().empty());
    // The gateway stays usable: a read after the stall is answered.
    EXPECT_FALSE(gateway->get_messages(news_id).empty());
}

// Every file in TDLib's files folders of the working folder.
std::vector<std::filesystem::path> tdlib_files(const std::filesystem::path& working_folder)
{
    // Serves two purposes below: a non-empty result tells the stopper that bytes have arrived, and
    // an empty one proves the clean-up.
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(working_folder)) {
        if (entry.path().filename().string().starts_with(".orvanta-files-")) {
            for (const auto& file : std::filesystem::recursive_directory_iterator(entry.path())) {
                if (file.is_regular_file()) {
                    found.push_back(file.path());
                }
            }
        }
    }
    return found;
}

// A download that breaks off half-way, or that the run stops, leaves
// nothing: neither under the target name nor TDLib's partial file.
TEST_F(GatewayDownloadTest, AFailedOrStoppedDownloadLeavesNothingBehind)
{
    const struct {
        const char* name;
        bool stop;
    } cases[] = {
        {"broken off after 2000 of 5000 bytes", false},
        {"stopped while its bytes arrive", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json world = rich_world();
        if (c.stop) {
            // At 1000 bytes a second the 5000-byte video takes about five seconds, which leaves
            // the stopper time to see a partial file and act.
            world["download_bytes_per_second"] = 1000;
        } else {
            world["files"]["12"]["break_at"] = 2000;
        }
        set_world(world);
        store_session();
        std::stop_source stop;
        // Built by hand instead of through read_news(), because the stop token has to be in the
        // options when the gateway is constructed.
        TelegramOptions stoppable = options();
        stoppable.stop = stop.get_token();
        gateway = std::make_unique<TelegramAPI>(12345, "0123456789abcdef0123456789abcdef",
                                                stoppable);
        gateway->auth();
        gateway->get_channel_data_from_link("news");
        const auto messages = gateway->get_messages(news_id);
        const Message& video = with_id(messages, 2);
        std::thread stopper;
        if (c.stop) {
            stopper = std::thread([&] {
                // Once part of the file lies in TDLib's folder.
                while (tdlib_files(scratch.path()).empty()) {
                    std::this_thread::sleep_for(10ms);
                }
                stop.request_stop();
            });
        }
        const std::string failure =
            failure_of([&] { video.source->download_to(video, downloads / "msg_2"); });
        // Only the stopping case started a thread. It must be joined before its scope ends, since
        // destroying a joinable thread terminates the program and the lambda refers to locals.
        if (stopper.joinable()) {
            stopper.join();
        }
        EXPECT_NE(failure, "no failure");
        EXPECT_TRUE(folder_content().empty());
        // Checked while the gateway is still open, so the failed download itself must have removed
        // the partial file; closing the gateway cannot take the credit.
        EXPECT_EQ(tdlib_files(scratch.path()), std::vector<std::filesystem::path>{});
        gateway.reset();
    }
}

// The message step over the gateway, with several documents in flight.
class StepOverGateway : public GatewayDownloadTest, public MessageExportRun {
protected:
    void log(const std::string& line) override { lines.push_back(line); }
    void set_current_message(std::int64_t) override {}
    std::filesystem::path prepare_download_folder(std::int64_t channel_id) override
    {
        return make_download_folder(channel_id, downloads);
    }
    std::optional<MediaInfo> download(const Message& message, std::int64_t channel_id,
                                      const std::optional<std::filesystem::path>& folder,
                                      const ByteLimit&, const LogLine& log,
                                      const BeforeFetch& before_fetch) override
    {
        return fetch_message_media(message, channel_id, folder, log, before_fetch);
    }
    bool stop_requested() const override { return stop.stop_requested(); }

    // News with five more documents of 20,000 bytes (messages 10 to 14,
    // files 110 to 114) that arrive at bytes_per_second.
    void run_step(json world, double bytes_per_second)
    {
        for (int id = 10; id <= 14; ++id) {
            world["chats"][0]["messages"].insert(world["chats"][0]["messages"].begin(),
                                                 document_post(id, 100 + id));
            world["files"][std::to_string(100 + id)] = {{"fill", "d"}, {"size", 20000}};
        }
        world["download_bytes_per_second"] = bytes_per_second;
        set_world(world);
        store_session();
        TelegramOptions stoppable = options();
        stoppable.stop = stop.get_token();
        gateway =
            std::make_unique<TelegramAPI>(12345, "0123456789abcdef0123456789abcdef", stoppable);
        gateway->auth();
        gateway->get_channel_data_from_link("news");
        export_messages(scratch / "messages.xlsx", gateway->get_messages(news_id),
                        {news_id, true, 5.0}, *this);
    }

    std::stop_source stop;
    std::vector<std::string> lines;
};

// A download that receives nothing is cancelled alone: the others in flight
// go on and are stored.
TEST_F(StepOverGateway, AStalledDownloadIsCancelledAloneWhileTheOthersGoOn)
{
    download_stall_timeout = 300ms;
    json world = rich_world();
    // TDLib sleeps through a long flood wait for this one file: no byte comes.
    world["flood_limit_seconds"] = 3600;
    world["flood_waits"] = {
        {{"method", "downloadFile"}, {"match", {{"file_id", 112}}}, {"seconds", 600}}};
    run_step(world, 100000);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Ошибка при скачивании медиа из сообщения 12: загрузка остановилась: за "
                        "300 мс не получено ни одного байта, загрузка отменена"),
              lines.end());
    EXPECT_EQ(lines.back(), "Скачано медиафайлов: 6");
    EXPECT_EQ(names_in(downloads / "channel_1234567890").size(), 6u);
    EXPECT_EQ(tdlib_files(scratch.path()).size(), 0u);
}

// A stop ends every download in flight and leaves none of their data.
TEST_F(StepOverGateway, AStopCancelsEveryDownloadInFlight)
{
    std::thread stopper([this] {
        // Once several downloads have written part of their files.
        while (tdlib_files(scratch.path()).size() < 2) {
            std::this_thread::sleep_for(10ms);
        }
        stop.request_stop();
    });
    EXPECT_THROW(run_step(rich_world(), 5000), std::runtime_error);
    stopper.join();
    EXPECT_EQ(tdlib_files(scratch.path()), std::vector<std::filesystem::path>{});
    EXPECT_TRUE(names_in(downloads / "channel_1234567890").empty());
    EXPECT_FALSE(std::filesystem::exists(scratch / "messages.xlsx"));
}

TEST_F(GatewayDownloadTest, NoDownloadOnceTheGatewayStopped)
{
    const auto messages = read_news();
    const Message& document = with_id(messages, 5);
    gateway->stop();
    EXPECT_EQ(failure_of([&] { document.source->download_to(document, downloads / "msg_5.pdf"); }),
              "Соединение с Telegram закрыто");
    // The message outlives its gateway here. Its source has to notice that and fail with its own
    // text, which differs from the one for a gateway that is stopped but still exists.
    gateway.reset();
    EXPECT_EQ(failure_of([&] { document.source->download_to(document, downloads / "msg_5.pdf"); }),
              "соединение с Telegram уже закрыто");
    EXPECT_TRUE(folder_content().empty());
}

}  // namespace
}  // namespace orvanta::testing
