// Downloads and the message step around them: stored names and records,
// failures that become records, the download gate and the log lines in
// their order.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <functional>
#include <thread>

#include "orvanta/export/export_test_support.h"
#include "orvanta/rules/disk_room.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/document_download.h"
#include "orvanta/export/message_export.h"

namespace orvanta {
namespace {

using testing::FakeMediaSource;
using testing::names_in;
using testing::read_book;
using testing::ScratchFolder;
using testing::WorkingDirectory;
using testing::write_file;

// The stamp 20240302_210709 in the expected file names is this moment in UTC. A local-time
// conversion would change those names on machines in another zone.
constexpr std::int64_t march_2 = 1709413629;  // 2024-03-02 21:07:09 UTC

DocumentAttribute named(std::string name)
{
    return {DocumentAttribute::Kind::file_name, std::move(name)};
}

// A size of nullopt stands for a document that states no size, which is a different case from size
// 0. The message gets no source here, so a test has to attach one with with_source or sourced
// before a fetch can succeed.
Message document_message(std::int64_t id, std::optional<std::int64_t> size,
                         std::vector<DocumentAttribute> attributes = {named("report.pdf")},
                         std::string mime_type = "application/pdf")
{
    Message m;
    m.id = id;
    m.peer_id = {Peer::Kind::channel, 7, ""};
    m.date = march_2;
    m.media =
        Media{Media::Kind::document, Document{size, std::move(mime_type), std::move(attributes)},
              "messageMediaDocument"};
    return m;
}

// Tests use relative paths such as "downloads", which work because in_folder makes the scratch
// folder the working directory. in_folder takes its path from folder, so folder must be declared
// first; it is then also destroyed last.
class Downloads : public ::testing::Test {
protected:
    ScratchFolder folder;
    WorkingDirectory in_folder{folder.path()};
    // Messages are given this same object, so what a test puts into failures, delays or
    // leave_nothing steers the download, and calls shows afterwards which message ids were fetched
    // and to which paths.
    std::shared_ptr<FakeMediaSource> source = std::make_shared<FakeMediaSource>();
    std::vector<std::string> lines;
    // lines has no lock, so this log must not be called from two threads at once. In MessageStep a
    // download writes to the LogLine handed to it as an argument.
    LogLine log = [this](const std::string& line) { lines.push_back(line); };

    // Takes the message by value, so the caller's own message is left without a source.
    Message with_source(Message m)
    {
        m.source = source;
        return m;
    }
    // The folder is made before fetch_message_media is entered, so an exception from
    // make_download_folder leaves this helper instead of becoming an error record. Tests of a
    // blocked folder therefore call fetch_message_media directly with nullopt.
    std::optional<MediaInfo> fetch(const Message& m)
    {
        return fetch_message_media(with_source(m), 7, make_download_folder(7), log);
    }
};

// --- download_media

TEST_F(Downloads, DocumentLandsUnderItsStoredNameWithAFullRecord)
{
    const auto record = fetch(document_message(42, 2048));
    ASSERT_TRUE(record);
    const std::filesystem::path stored =
        std::filesystem::path("downloads") / "channel_7" / "msg_42_20240302_210709.pdf";
    ASSERT_EQ(source->calls.size(), 1u);
    EXPECT_EQ(source->calls[0].second, stored);
    EXPECT_TRUE(std::filesystem::is_regular_file(stored));
    EXPECT_EQ(record->file_path, stored.string());
    // relative_path starts below "downloads" and is compared with a forward slash, while file_path
    // keeps the "downloads" part and file_link is absolute.
    EXPECT_EQ(record->relative_path, "channel_7/msg_42_20240302_210709.pdf");
    EXPECT_EQ(record->file_link, (folder.path() / stored).string());
    // The recorded size is the one the document states. The fake writes the text "file of message
    // 42", 18 bytes, so a size taken from the disk would show here.
    EXPECT_EQ(record->file_size, 2048);
    EXPECT_EQ(record->media_type, "document");
    EXPECT_EQ(record->file_extension, ".pdf");
    EXPECT_TRUE(record->downloaded);
    EXPECT_FALSE(record->error.has_value());
    EXPECT_TRUE(lines.empty());
}

// A stored file is kept only when its size equals the document's: 2048 bytes on disk for a
// document of 2048 are left alone, while 2047 bytes or an empty file lead to a new fetch that
// replaces the content.
TEST_F(Downloads, ACompleteFileFromAnEarlierRunIsKeptAndAnotherSizeIsFetchedAfresh)
{
    const std::filesystem::path stored =
        std::filesystem::path("downloads") / "channel_7" / "msg_42_20240302_210709.pdf";
    std::filesystem::create_directories(stored.parent_path());
    const std::string earlier(2048, 'x');

    const struct {
        const char* name;
        std::string on_disk;
        // The kept case runs without a source on purpose. Fetching without one gives an error
        // record, so a clean record shows that the file on disk is looked at before the source is
        // needed.
        bool with_source;
        bool fetched;
        std::string after;
    } cases[] = {
        {"the document's size: kept, even without a connection", earlier, false, false, earlier},
        {"one byte short: fetched again", std::string(2047, 'x'), true, true, "file of message 42"},
        {"empty: fetched again", "", true, true, "file of message 42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(stored, c.on_disk);
        // The source is shared by the three cases, so its calls are cleared to let each case count
        // its own fetches.
        source->calls.clear();
        Message m = document_message(42, 2048);
        if (c.with_source) {
            m.source = source;
        }
        const auto record = fetch_message_media(m, 7, make_download_folder(7), log);
        ASSERT_TRUE(record);
        EXPECT_EQ(source->calls.size(), c.fetched ? 1u : 0u);
        EXPECT_TRUE(record->downloaded);
        EXPECT_FALSE(record->error.has_value());
        EXPECT_EQ(record->file_path, stored.string());
        EXPECT_EQ(record->relative_path, "channel_7/msg_42_20240302_210709.pdf");
        EXPECT_EQ(record->file_link, (folder.path() / stored).string());
        EXPECT_EQ(record->file_size, 2048);
        // The record looks the same whether the file was kept or fetched, size 2048 included. The
        // content on disk and the number of calls tell the two apart.
        EXPECT_EQ(testing::read_file(stored), c.after);
    }
    EXPECT_TRUE(lines.empty());
}

TEST_F(Downloads, NoDateGivesUnknownStampAndNoFileGivesNoLink)
{
    Message m = document_message(42, 2048);
    m.date.reset();
    // For this id the fetch succeeds but no file appears. The record still says downloaded, and
    // the link is empty because file_link gives an empty string for a path that does not exist.
    source->leave_nothing.insert(42);
    const auto record = fetch(m);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->relative_path, "channel_7/msg_42_unknown.pdf");
    EXPECT_EQ(record->file_link, "");
    EXPECT_TRUE(record->downloaded);
}

// The sender's file name contributes at most an extension; the rest of the stored name comes from
// the message id and date. Slash and backslash both count as separators, so "x./../../y" and
// "a.b\..\..\c" end in a part without a dot and get no extension.
TEST_F(Downloads, HostileNamesStayInTheDownloadFolder)
{
    // Characters such as ':', '<', '|' and '?' are dropped from the extension rather than ending
    // it: "report.pdf:x" gives ".pdfx" and "x.<p>d|f?*" gives ".pdf". The text/plain type passed
    // below adds no extension where the name has none.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"../../x", "msg_1_20240302_210709"},
        {"../../x.sh", "msg_1_20240302_210709.sh"},
        {"a\\b.exe", "msg_1_20240302_210709.exe"},
        {"..\\..\\..\\evil.bat", "msg_1_20240302_210709.bat"},
        {"report.pdf:x", "msg_1_20240302_210709.pdfx"},
        {"x.<p>d|f?*\"", "msg_1_20240302_210709.pdf"},
        {"x./../../y", "msg_1_20240302_210709"},
        {"a.b\\..\\..\\c", "msg_1_20240302_210709"},
    };
    for (const auto& [name, stored] : cases) {
        source->calls.clear();
        const auto record = fetch(document_message(1, 10, {named(name)}, "text/plain"));
        ASSERT_TRUE(record) << name;
        ASSERT_EQ(source->calls.size(), 1u) << name;
        EXPECT_EQ(source->calls[0].second,
                  std::filesystem::path("downloads") / "channel_7" / stored)
            << name;
        EXPECT_EQ(record->relative_path, "channel_7/" + stored) << name;
    }
    // Nothing was written outside the channel's folder.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"downloads"});
    EXPECT_EQ(names_in(folder / "downloads"), std::vector<std::string>{"channel_7"});
}

// A failed fetch does not throw to the caller. Its text goes unchanged into the record's error and
// into one log line, and the other optional fields stay unset.
TEST_F(Downloads, FailureBecomesARecordAndOneLine)
{
    source->failures[42] = "FILE_REFERENCE_EXPIRED";
    const auto record = fetch(document_message(42, 2048));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->file_path, std::nullopt);
    EXPECT_EQ(record->relative_path, std::nullopt);
    // The link is absent here, not empty. An empty link belongs to a download that counted as done
    // but left no file.
    EXPECT_EQ(record->file_link, std::nullopt);
    EXPECT_EQ(record->file_size, std::nullopt);
    EXPECT_EQ(record->media_type, "error");
    EXPECT_EQ(record->file_extension, std::nullopt);
    EXPECT_FALSE(record->downloaded);
    EXPECT_EQ(record->error, "FILE_REFERENCE_EXPIRED");
    EXPECT_EQ(lines, std::vector<std::string>{
                         "Ошибка при скачивании медиа из сообщения 42: FILE_REFERENCE_EXPIRED"});
}

// The presence of error marks the failure, not its text: an empty message from the source still
// gives an error record and a log line that ends after the colon and space.
TEST_F(Downloads, FailureWithoutTextAndWithoutSource)
{
    source->failures[42] = "";
    const auto silent = fetch(document_message(42, 2048));
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->error, "");
    Message orphan = document_message(43, 2048);
    // No source was attached to this message, so the failure arises before anything can be
    // fetched. The exact wording is left open; the log line is checked against the text in the
    // record.
    const auto no_source = fetch_message_media(orphan, 7, std::nullopt, log);
    ASSERT_TRUE(no_source);
    EXPECT_EQ(no_source->media_type, "error");
    EXPECT_FALSE(no_source->error->empty());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Ошибка при скачивании медиа из сообщения 42: ");
    EXPECT_EQ(lines[1], "Ошибка при скачивании медиа из сообщения 43: " + *no_source->error);
}

// With nullopt for the folder, fetch_message_media has to prepare it itself. A file named
// channel_7 blocks that, and the error is caught inside and recorded before the source is asked,
// hence no calls.
TEST_F(Downloads, AFileInTheFolderPathIsAFailureRecordToo)
{
    std::filesystem::create_directories("downloads");
    write_file("downloads/channel_7", "in the way");
    const auto record =
        fetch_message_media(with_source(document_message(42, 10)), 7, std::nullopt, log);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->media_type, "error");
    EXPECT_TRUE(source->calls.empty());
    EXPECT_EQ(lines.size(), 1u);
}

// No record at all means there was nothing to download, which differs from an error record: other
// media and messages without media log nothing.
TEST_F(Downloads, PhotosAreFetchedOtherMediaGiveNoRecord)
{
    Message photo = document_message(5, std::nullopt);
    photo.media = Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"};
    const auto picture = fetch(photo);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->media_type, "photo");
    EXPECT_EQ(picture->relative_path, "channel_7/msg_5_20240302_210709.jpg");
    // A photo states no size, so the size is that of the file that arrived: 17 bytes for "file of
    // message 5".
    EXPECT_EQ(picture->file_size,
              static_cast<std::int64_t>(std::string("file of message 5").size()));

    Message geo = document_message(6, std::nullopt);
    geo.media = Media{Media::Kind::other, std::nullopt, "messageMediaGeo"};
    EXPECT_FALSE(fetch(geo));
    Message plain = document_message(7, std::nullopt);
    plain.media.reset();
    EXPECT_FALSE(fetch(plain));
    EXPECT_TRUE(lines.empty());
}

// --- download folder and links

TEST_F(Downloads, FolderIsMadeOnceAndRefusedWhenAFileIsInTheWay)
{
    const auto made = make_download_folder(5);
    EXPECT_EQ(made, std::filesystem::path("downloads") / "channel_5");
    EXPECT_TRUE(std::filesystem::is_directory(made));
    // A second call for the same id returns the same path and leaves the folder's content alone,
    // which is what lets a later run find the files of an earlier one.
    EXPECT_EQ(make_download_folder(5), made);
    write_file(made / "keep.bin", "x");
    EXPECT_EQ(make_download_folder(5), made);
    EXPECT_TRUE(std::filesystem::exists(made / "keep.bin"));

    write_file("downloads/channel_6", "file");
    EXPECT_THROW(make_download_folder(6), std::filesystem::filesystem_error);
    // The second argument replaces "downloads" as the parent folder. Here the parent itself is a
    // file, while the case above blocks the channel's folder.
    write_file("files", "file");
    EXPECT_THROW(make_download_folder(1, "files"), std::filesystem::filesystem_error);
}

// The path is made absolute and its "." and ".." parts are resolved, so "a/./b/../b/c.txt" becomes
// a/b/c.txt under the scratch folder. A missing file, an empty path and nullopt each give an empty
// string instead of an error.
TEST_F(Downloads, LinksAreAbsoluteNormalisedOrEmpty)
{
    std::filesystem::create_directories("a/b");
    write_file("a/b/c.txt", "x");
    EXPECT_EQ(file_link(std::filesystem::path("a/./b/../b/c.txt")),
              (folder.path() / "a/b/c.txt").string());
    EXPECT_EQ(file_link((folder.path() / "a/b/c.txt")), (folder.path() / "a/b/c.txt").string());
    EXPECT_EQ(file_link(std::filesystem::path("a/b/missing.txt")), "");
    EXPECT_EQ(file_link(std::filesystem::path()), "");
    EXPECT_EQ(file_link(std::nullopt), "");
}

// --- the message step

class MessageStep : public Downloads {
protected:
    // Written through set_current_message and without a lock, so download threads must read the
    // atomic position instead.
    std::vector<std::int64_t> positions;
    std::atomic<std::int64_t> position{0};  // the last of positions, read by downloads
    std::mutex mutex;                       // downloads and limits_passed, written by downloads
    // (current_message when the download started, message id)
    std::vector<std::pair<std::int64_t, std::int64_t>> downloads;
    std::vector<std::int64_t> limits_passed;
    // Free bytes the run reports for a folder; the real disk's when empty.
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> free_bytes =
        [](const std::filesystem::path&) { return std::optional<std::int64_t>(std::int64_t{1} << 30); };

    // The run as the export sees it; download is replaceable per test.
    class Run final : public MessageExportRun {
    public:
        explicit Run(MessageStep& step) : step_(step) {}
        // When set, the hook replaces both the bookkeeping and the fetch in download. Its last
        // argument is the size limit in bytes; it receives neither the log nor before_fetch.
        std::function<std::optional<MediaInfo>(const Message&, std::int64_t,
                                               const std::optional<std::filesystem::path>&,
                                               std::int64_t)>
            download_hook;
        // After how many handled messages the run is asked to stop.
        std::optional<std::size_t> stop_after;
        // The user's stop of the downloads; never when null.
        const std::atomic<bool>* downloads_stopped = nullptr;
        std::vector<std::pair<std::int64_t, std::int64_t>> planned;  // (count, bytes)

        void log(const std::string& line) override { step_.log(line); }
        bool stop_requested() const override
        {
            // positions grows by one as each message becomes current. With stop_after at 1 the
            // answer turns to true once message 1 has been made current, so the stop takes effect
            // before message 2.
            return stop_after && step_.positions.size() >= *stop_after;
        }
        bool stop_downloads_requested() const override
        {
            return downloads_stopped != nullptr && *downloads_stopped;
        }
        void downloads_planned(std::int64_t count, std::int64_t bytes) override
        {
            planned.emplace_back(count, bytes);
        }
        void set_current_message(std::int64_t i) override
        {
            // The vector keeps the whole order for the final checks, and the atomic carries the
            // latest value to downloads that run on other threads meanwhile.
            step_.positions.push_back(i);
            step_.position = i;
        }
        std::filesystem::path prepare_download_folder(std::int64_t id) override
        {
            return make_download_folder(id);
        }
        // Called on the download's own thread.
        std::optional<MediaInfo> download(const Message& m, std::int64_t id,
                                          const std::optional<std::filesystem::path>& where,
                                          const ByteLimit& limit, const LogLine& log,
                                          const BeforeFetch& before_fetch) override
        {
            // The hook runs before the lock is taken, so a hook may lock the step's mutex itself
            // without a deadlock.
            if (download_hook) {
                return download_hook(m, id, where, limit.bytes());
            }
            {
                // The lock covers the two vectors and ends before the fetch. Held across the fetch
                // it would force downloads to run one at a time, and the test that expects overlap
                // would fail.
                std::lock_guard lock(step_.mutex);
                step_.downloads.emplace_back(step_.position.load(), m.id);
                step_.limits_passed.push_back(limit.bytes());
            }
            return fetch_message_media(m, id, where, log, before_fetch);
        }
        // The disk as the test sets it; the real one when not set.
        std::optional<std::int64_t> free_space(const std::filesystem::path& where) const override
        {
            // An empty free_bytes falls through to the real disk. By default it reports 1 << 30
            // bytes, which the log lines show as 1024.0 МБ.
            return step_.free_bytes ? step_.free_bytes(where) : free_disk_space(where);
        }

    private:
        MessageStep& step_;
    };

    // Declared after the fields it reaches through step_, so they exist before it and outlive it.
    Run run_ = Run(*this);
    Run& hooks() { return run_; }

    std::vector<Message> sourced(std::vector<Message> messages)
    {
        for (Message& m : messages) {
            m.source = source;
        }
        return messages;
    }
};

using Started = std::vector<std::pair<std::int64_t, std::int64_t>>;

TEST_F(MessageStep, GateRefusesAtAndAboveTheLimitAndAdmitsOneByteBelow)
{
    // Options that name no limit take 5 MB.
    MessageExportOptions options;
    options.channel_id = 7;
    const auto messages = sourced({document_message(1, 5242880), document_message(2, 5242879),
                                   document_message(3, 0), document_message(4, std::nullopt),
                                   document_message(5, 5242881, {named("a.zip")})});
    export_messages("m.xlsx", messages, options, hooks());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Папка для загрузок создана: " +
                             (std::filesystem::path("downloads") / "channel_7").string(),
                         "Лимит размера файлов: 5.0 МБ (5242880 байт)",
                         "Документов к скачиванию: 1, 5.0 МБ; свободно на диске: 1024.0 МБ",
                         "Пропущен большой файл 1: 5242880 байт > 5242880 байт",
                         "Пропущен большой файл 5: 5242881 байт > 5242880 байт",
                         "Скачано медиафайлов: 1",
                     }));
    EXPECT_EQ(downloads, (Started{{2, 2}}));
    EXPECT_EQ(limits_passed, std::vector<std::int64_t>{5242880});
    EXPECT_EQ(positions, (std::vector<std::int64_t>{1, 2, 3, 4, 5}));
    ASSERT_EQ(source->calls.size(), 1u);
    const auto book = read_book(folder / "m.xlsx");
    EXPECT_EQ(book.at(2, "Размер файла").value, 5242880);
    EXPECT_FALSE(book.has(2, "Относительный путь"));
    EXPECT_EQ(book.at(3, "Относительный путь").value, "channel_7/msg_2_20240302_210709.pdf");
    EXPECT_EQ(book.at(4, "Размер файла").value, 0);
    EXPECT_FALSE(book.has(5, "Размер файла"));
    // Refused documents keep their own type and size, without paths.
    EXPECT_EQ(book.at(6, "Тип медиа").value, "document");
    EXPECT_EQ(book.at(6, "Размер файла").value, 5242881);
    EXPECT_FALSE(book.has(6, "Относительный путь"));
    EXPECT_FALSE(book.has(6, "Абсолютный путь"));
}

// The disk holds 3 MiB beyond the workbook's room, less what was fetched: a
// document that does not fit fails as a download does, and the next, smaller
// one is still fetched. A complete file of an earlier run needs no room.
TEST_F(MessageStep, DocumentsThatDoNotFitFailAndSmallerOnesAfterThemAreFetched)
{
    const std::map<std::int64_t, std::int64_t> sizes{
        {1, 2 << 20}, {2, 3 << 19}, {3, 1 << 20}, {4, 1 << 19}, {5, 100}};
    free_bytes = [&](const std::filesystem::path& where) {
        EXPECT_EQ(where, std::filesystem::path("."));
        std::int64_t taken = 0;
        std::lock_guard lock(source->mutex);
        for (const auto& call : source->calls) {
            taken += sizes.at(call.first);
        }
        return std::optional<std::int64_t>(min_workbook_reserve + (3 << 20) - taken);
    };
    std::filesystem::create_directories("downloads/channel_7");
    write_file("downloads/channel_7/msg_5_20240302_210709.pdf", std::string(100, 'e'));
    std::vector<Message> documents;
    for (const auto& [id, size] : sizes) {
        documents.push_back(document_message(id, size));
    }
    export_messages("m.xlsx", sourced(documents), {7, true, 5.0}, hooks());

    const std::string two = "недостаточно места на диске (нужно 1.5 МБ, свободно 1.0 МБ)";
    const std::string four = "недостаточно места на диске (нужно 0.5 МБ, свободно 0.0 МБ)";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Папка для загрузок создана: " +
                             (std::filesystem::path("downloads") / "channel_7").string(),
                         "Лимит размера файлов: 5.0 МБ (5242880 байт)",
                         "Документов к скачиванию: 5, 5.0 МБ; свободно на диске: 7.0 МБ",
                         "Ошибка при скачивании медиа из сообщения 2: " + two,
                         "Пропущен файл 2: " + two,
                         "Ошибка при скачивании медиа из сообщения 4: " + four,
                         "Пропущен файл 4: " + four,
                         "Скачано медиафайлов: 3",
                     }));
    ASSERT_EQ(source->calls.size(), 2u);
    EXPECT_EQ(source->calls[1].first, 3);
    const auto book = read_book(folder / "m.xlsx");
    EXPECT_EQ(book.at(3, "Тип медиа").value, "error");
    EXPECT_EQ(book.at(3, "Размер файла").value, 3 << 19);
    EXPECT_EQ(book.at(6, "Относительный путь").value, "channel_7/msg_5_20240302_210709.pdf");
}

// The room kept for the workbook grows with the rows' texts: beside long
// texts a document that the smallest room would let through is refused.
TEST_F(MessageStep, TheWorkbooksRoomGrowsWithItsTexts)
{
    free_bytes = [](const std::filesystem::path&) {
        return std::optional<std::int64_t>(min_workbook_reserve + (8 << 20));
    };
    std::vector<Message> messages(10, document_message(1, std::nullopt));
    for (std::size_t i = 0; i < messages.size(); ++i) {
        messages[i].id = static_cast<std::int64_t>(i) + 10;
        messages[i].media.reset();
        messages[i].message = std::string(1 << 20, 'a');
    }
    messages.push_back(document_message(1, 1 << 20));
    export_messages("m.xlsx", sourced(messages), {7, true, 5.0}, hooks());
    EXPECT_TRUE(source->calls.empty());
    EXPECT_EQ(lines.back(), "Скачано медиафайлов: 0");
    EXPECT_EQ(workbook_reserve(message_rows_room({})), min_workbook_reserve);
}

// The limit is cut down to whole bytes: 0.0000001 of 1048576 is about 0.1 and becomes 0. A
// document of 1 byte is then too large, while one of size 0 is passed over without a line, as
// under any other limit.
TEST_F(MessageStep, LimitBelowOneByteSkipsEveryDocumentWithASize)
{
    const auto messages = sourced({document_message(1, 1), document_message(2, 0)});
    export_messages("m.xlsx", messages, {7, true, 0.0000001}, hooks());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Папка для загрузок создана: " +
                             (std::filesystem::path("downloads") / "channel_7").string(),
                         "Лимит размера файлов: 1e-07 МБ (0 байт)",
                         "Документов к скачиванию: 0, 0.0 МБ; свободно на диске: 1024.0 МБ",
                         "Пропущен большой файл 1: 1 байт > 0 байт",
                         "Скачано медиафайлов: 0",
                     }));
    EXPECT_TRUE(downloads.empty());
}

TEST_F(MessageStep, FailedDownloadInTheMiddleDoesNotEndTheRun)
{
    source->failures[2] = "соединение прервано";
    Message photo = document_message(4, std::nullopt);
    photo.media = Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"};
    const auto messages =
        sourced({document_message(1, 100),
                 document_message(2, 200, {named("clip"), {DocumentAttribute::Kind::video, ""}}),
                 document_message(3, 300, {}, "audio/ogg"), photo});
    // One after the other: each download starts at its own message.
    export_messages("m.xlsx", messages, {7, true, 5.0, 1}, hooks());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Папка для загрузок создана: " +
                             (std::filesystem::path("downloads") / "channel_7").string(),
                         "Лимит размера файлов: 5.0 МБ (5242880 байт)",
                         "Документов к скачиванию: 3, 0.0 МБ; свободно на диске: 1024.0 МБ",
                         "Ошибка при скачивании медиа из сообщения 2: соединение прервано",
                         "Пропущен файл 2: соединение прервано",
                         "Скачано медиафайлов: 2",
                     }));
    EXPECT_EQ(downloads, (Started{{1, 1}, {2, 2}, {3, 3}}));
    ASSERT_EQ(source->calls.size(), 3u);
    EXPECT_EQ(source->calls[2].second.filename(), "msg_3_20240302_210709.mp3");

    const auto book = read_book(folder / "m.xlsx");
    EXPECT_EQ(book.at(2, "Тип медиа").value, "document");
    EXPECT_EQ(book.at(3, "Тип медиа").value, "error");
    EXPECT_FALSE(book.has(3, "Относительный путь"));
    EXPECT_FALSE(book.has(3, "Абсолютный путь"));
    EXPECT_EQ(book.at(3, "Размер файла").value, 200);
    EXPECT_EQ(book.at(4, "Тип медиа").value, "audio");
    EXPECT_EQ(book.at(4, "Относительный путь").value, "channel_7/msg_3_20240302_210709.mp3");
    EXPECT_EQ(book.at(5, "Тип медиа").value, "photo");
    EXPECT_FALSE(book.has(5, "Относительный путь"));
    EXPECT_TRUE(std::filesystem::exists("downloads/channel_7/msg_1_20240302_210709.pdf"));
}

TEST_F(MessageStep, ARerunFetchesOnlyWhatIsMissingAndCountsWhatIsThere)
{
    const auto messages = sourced({document_message(1, 100), document_message(2, 200)});
    export_messages("first.xlsx", messages, {7, true, 5.0}, hooks());
    ASSERT_EQ(source->calls.size(), 2u);
    // The first file is complete (the size the document states); the second is not.
    write_file("downloads/channel_7/msg_1_20240302_210709.pdf", std::string(100, 'a'));
    lines.clear();
    source->calls.clear();
    export_messages("second.xlsx", messages, {7, true, 5.0}, hooks());
    ASSERT_EQ(source->calls.size(), 1u);
    EXPECT_EQ(source->calls[0].first, 2);
    EXPECT_EQ(lines.back(), "Скачано медиафайлов: 2");
    const auto book = read_book(folder / "second.xlsx");
    EXPECT_EQ(book.at(2, "Тип медиа").value, "document");
    EXPECT_EQ(book.at(2, "Относительный путь").value, "channel_7/msg_1_20240302_210709.pdf");
    EXPECT_EQ(book.at(2, "Размер файла").value, 100);
}

TEST_F(MessageStep, DownloadsOffOrWithoutChannelPrepareNoFolder)
{
    Message photo = document_message(2, std::nullopt);
    photo.media = Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"};
    const auto messages = sourced({document_message(1, 100), photo});
    export_messages("off.xlsx", messages, {7, false, 5.0}, hooks());
    EXPECT_EQ(lines, std::vector<std::string>{"Скачано медиафайлов: 0"});
    EXPECT_TRUE(downloads.empty());
    EXPECT_FALSE(std::filesystem::exists("downloads"));
    const auto book = read_book(folder / "off.xlsx");
    EXPECT_EQ(book.at(2, "Тип медиа").value, "document");
    EXPECT_EQ(book.at(2, "Размер файла").value, 100);
    EXPECT_EQ(book.at(3, "Тип медиа").value, "photo");

    // Without a channel id the documents still go to download_media, with no folder.
    lines.clear();
    positions.clear();
    std::vector<std::optional<std::filesystem::path>> folders;
    Run no_channel(*this);
    no_channel.download_hook = [&](const Message& m, std::int64_t id,
                                   const std::optional<std::filesystem::path>& where,
                                   std::int64_t) {
        folders.push_back(where);
        EXPECT_EQ(id, 0);
        MediaInfo record;
        record.media_type = "document";
        record.downloaded = m.id == 1;
        return std::optional<MediaInfo>(record);
    };
    export_messages("none.xlsx", messages, {std::nullopt, true, 5.0}, no_channel);
    EXPECT_EQ(lines, std::vector<std::string>{"Скачано медиафайлов: 1"});
    EXPECT_EQ(folders, (std::vector<std::optional<std::filesystem::path>>{std::nullopt}));
}

// The workbook is still written for an empty list but has no cells, not even headings. 0.5 МБ is
// 524288 bytes.
TEST_F(MessageStep, EmptyListStillLogsFolderLimitAndCount)
{
    export_messages("m.xlsx", {}, {7, true, 0.5}, hooks());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Папка для загрузок создана: " +
                             (std::filesystem::path("downloads") / "channel_7").string(),
                         "Лимит размера файлов: 0.5 МБ (524288 байт)",
                         "Документов к скачиванию: 0, 0.0 МБ; свободно на диске: 1024.0 МБ",
                         "Скачано медиафайлов: 0",
                     }));
    EXPECT_TRUE(positions.empty());
    EXPECT_TRUE(read_book(folder / "m.xlsx").cells.empty());
}

// The limit and the number of messages are checked first, so a refused export leaves no folder, no
// log line and no file behind.
TEST_F(MessageStep, FailuresBeforeAnythingIsWritten)
{
    const auto messages = sourced({document_message(1, 100)});
    EXPECT_THROW(export_messages("m.xlsx", messages,
                                 {7, true, std::numeric_limits<double>::infinity()}, hooks()),
                 std::runtime_error);
    EXPECT_THROW(export_messages("m.xlsx", messages, {7, true, std::nan("")}, hooks()),
                 std::runtime_error);

    // More messages than one sheet holds: refused before the folder and any download.
    std::vector<Message> too_many(1048576);
    try {
        export_messages("m.xlsx", too_many, {7, true, 5.0}, hooks());
        FAIL() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("1048576"), std::string::npos);
    }
    // These checks cover the three refused exports together, since the same folder and log served
    // them all.
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(positions.empty());
    EXPECT_TRUE(names_in(folder.path()).empty());
}

// Several downloads at once give exactly the lines, rows and files of one
// after the other, also where later documents finish first, one fails, one
// is too large, one does not fit on the disk and one lies complete from an
// earlier run.
TEST_F(MessageStep, SeveralAtOnceGiveTheLinesRowsAndFilesOfOneAfterTheOther)
{
    Message photo = document_message(6, std::nullopt);
    photo.media = Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"};
    Message text = document_message(9, std::nullopt);
    text.media.reset();
    // Besides plain documents, the list has a failing one (3), one of 6 MiB above the limit (4), a
    // photo (6), one of 3 MiB that does not fit on the disk (7), one already complete (8) and a
    // text (9).
    const auto messages = sourced(
        {document_message(1, 1000), document_message(2, 900, {named("clip.mp4")}),
         document_message(3, 800), document_message(4, 6 << 20), document_message(5, 700),
         photo, document_message(7, 3 << 20), document_message(8, 600), text,
         document_message(10, 500)});
    source->failures[3] = "соединение прервано";
    // Earlier documents take longer, so later ones finish first.
    for (std::int64_t id = 1; id <= 10; ++id) {
        // The wait falls from 110 ms for message 1 to 20 ms for message 10.
        source->delays[id] = std::chrono::milliseconds(120 - 10 * id);
    }
    // The free space stays fixed at 2 MiB beyond the reserve whatever was fetched, so the answer
    // for document 7 does not depend on which downloads have ended.
    free_bytes = [](const std::filesystem::path&) {
        return std::optional<std::int64_t>(min_workbook_reserve + (2 << 20));
    };
    const auto run_in = [&](const std::string& name, std::size_t in_flight) {
        // Each run gets a folder of its own. In a shared one the second run would work among the
        // files the first had left.
        std::filesystem::create_directories(folder / name / "downloads" / "channel_7");
        write_file(folder / name / "downloads" / "channel_7" / "msg_8_20240302_210709.pdf",
                   std::string(600, 'e'));
        const WorkingDirectory in_run(folder / name);
        lines.clear();
        export_messages("m.xlsx", messages, {7, true, 5.0, in_flight}, hooks());
        auto book = read_book(folder / name / "m.xlsx");
        for (auto& [place, cell] : book.cells) {
            if (cell.value.is_string()) {
                std::string value = cell.value.get<std::string>();
                // Links are absolute and so differ between the two run folders. Cutting the
                // folder's path off leaves the same text for both, such as /downloads/channel_7
                // and the file name.
                if (value.starts_with((folder / name).string())) {
                    cell.value = value.substr((folder / name).string().size());
                }
            }
        }
        return std::make_pair(lines, book.cells);
    };

    const auto one = run_in("one", 1);
    // exchange reads the highest number of simultaneous downloads and sets it back to 0, so the
    // next check sees the second run alone.
    EXPECT_EQ(source->most_at_once.exchange(0), 1);
    const auto four = run_in("four", 4);
    EXPECT_GT(source->most_at_once.load(), 1) << "the downloads never overlapped";
    EXPECT_EQ(four.first, one.first);
    // Equal counts together with the loop below show that both workbooks fill exactly the same
    // cells; the loop alone would miss extra cells in the second.
    EXPECT_EQ(four.second.size(), one.second.size());
    for (const auto& [place, cell] : one.second) {
        ASSERT_TRUE(four.second.count(place)) << place.first << "," << place.second;
        EXPECT_EQ(four.second.at(place).value, cell.value) << place.first << "," << place.second;
    }
    EXPECT_EQ(names_in(folder / "four" / "downloads" / "channel_7"),
              names_in(folder / "one" / "downloads" / "channel_7"));
    // Makes sure the disk case really occurred, since two runs that both lacked it would also
    // compare as equal.
    EXPECT_NE(std::find(one.first.begin(), one.first.end(),
                        "Пропущен файл 7: недостаточно места на диске (нужно 3.0 МБ, свободно "
                        "2.0 МБ)"),
              one.first.end());
}

// A requested stop ends the export with an exception, unlike a stop of the downloads, which still
// writes the workbook. One download at a time keeps document 2 from being started ahead of its
// message.
TEST_F(MessageStep, StopEndsTheStepBeforeTheNextMessageWithoutAWorkbook)
{
    const auto messages = sourced({document_message(1, 100), document_message(2, 100)});
    hooks().stop_after = 1;
    EXPECT_THROW(export_messages("m.xlsx", messages, {7, true, 5.0, 1}, hooks()),
                 std::runtime_error);
    EXPECT_EQ(positions, std::vector<std::int64_t>{1});
    EXPECT_EQ(downloads, (Started{{1, 1}}));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "m.xlsx"));
}

// A directory named m.xlsx makes the write fail. The workbook is written after the downloads, so
// the fetched file stays, and the count line, which follows a successful write, is missing.
TEST_F(MessageStep, UnwritableWorkbookEndsTheStepWithoutTheCountLine)
{
    std::filesystem::create_directory("m.xlsx");
    const auto messages = sourced({document_message(1, 100)});
    EXPECT_THROW(export_messages("m.xlsx", messages, {7, true, 5.0}, hooks()), std::runtime_error);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Документов к скачиванию: 1, 0.0 МБ; свободно на диске: 1024.0 МБ");
    EXPECT_TRUE(std::filesystem::exists("downloads/channel_7/msg_1_20240302_210709.pdf"));
    EXPECT_TRUE(std::filesystem::is_directory("m.xlsx"));
}

// The user's stop of the downloads: the ones in flight end cut off, what is
// left is not fetched, the workbook is written all the same, and the log
// says how many were left out.
TEST_F(MessageStep, StoppedDownloadsLeaveTheRestUnfetchedAndTheWorkbookWritten)
{
    const auto messages = sourced({document_message(1, 100), document_message(2, 200),
                                   document_message(3, 9 * 1024 * 1024), document_message(4, 300)});
    // Atomic because the hook sets it on a download's thread while other downloads and the export
    // read it.
    std::atomic<bool> stopped{false};
    hooks().downloads_stopped = &stopped;
    // The first document arrives, then the user stops; any other one already
    // in flight waits for the stop and ends cut off, as a cancelled fetch does.
    hooks().download_hook = [&](const Message& m, std::int64_t id,
                                const std::optional<std::filesystem::path>& where,
                                std::int64_t) -> std::optional<MediaInfo> {
        {
            std::lock_guard lock(mutex);
            downloads.emplace_back(position.load(), m.id);
        }
        if (m.id == 1) {
            auto record = fetch_message_media(m, id, where, [](const std::string&) {}, {});
            // Set after the fetch has returned, so document 1 is complete on disk and counts as
            // downloaded.
            stopped = true;
            return record;
        }
        // The wait ends only through document 1, so that one must be started no later than the
        // others.
        while (!stopped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The record has neither an error nor the downloaded mark, so the document counts as left
        // out and not as failed.
        MediaInfo cut_off;
        cut_off.media_type = "document";
        return cut_off;
    };

    export_messages("m.xlsx", messages, {7, true, 5.0}, hooks());

    // Document 3, at 9 MiB, is over the 5 МБ limit and not planned; the other three add up to 100
    // + 200 + 300 = 600 bytes.
    EXPECT_EQ(hooks().planned, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3, 600}}))
        << "the documents under the limit and their bytes, before the first download";
    // Which downloads had begun when the stop came depends on timing, so the test checks each id
    // instead of an exact list.
    for (const auto& [at, id] : downloads) {
        EXPECT_NE(id, 3) << "a document over the limit is never fetched";
    }
    EXPECT_EQ(positions, (std::vector<std::int64_t>{1, 2, 3, 4})) << "every row is still made";
    ASSERT_GE(lines.size(), 2u);
    // The two left out are documents 2 and 4. Document 3 was refused for its size and is not
    // counted among them.
    EXPECT_EQ(lines[lines.size() - 2], "Скачивание остановлено: пропущено документов: 2");
    EXPECT_EQ(lines.back(), "Скачано медиафайлов: 1");
    EXPECT_TRUE(std::filesystem::exists("downloads/channel_7/msg_1_20240302_210709.pdf"));
    EXPECT_FALSE(std::filesystem::exists("downloads/channel_7/msg_2_20240302_210709.pdf"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "m.xlsx"));
}

}  // namespace
}  // namespace orvanta
