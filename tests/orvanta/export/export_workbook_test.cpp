// Workbooks written by the export and read back by openpyxl: headers, order,
// cell kinds and values, the look of the sheet, texts a cell cannot hold as
// they are, and writes that fail without touching what was there.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <limits>
#include <system_error>

#include "orvanta/export/export_test_support.h"
#include "orvanta/export/recording_export_run.h"
#include "orvanta/export/cell_text.h"
#include "orvanta/rules/download_rules.h"
#include "orvanta/export/document_download.h"
#include "orvanta/export/member_rows.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/export/message_export.h"
#include "orvanta/export/workbook_readback.h"
#include "orvanta/export/workbook.h"
#include "orvanta/export/workbook_cells.h"
#include "orvanta/rules/disk_room.h"

namespace orvanta {
namespace {

using namespace std::string_literals;
using nlohmann::json;
using testing::FakeMediaSource;
using testing::names_in;
using testing::read_book;
using testing::read_workbook_parts;
using testing::ReadBook;
using testing::RecordingExportRun;
using testing::ScratchFolder;
using testing::WorkingDirectory;
using testing::write_file;

// The expected content of one cell: absent, or its kind and value.
struct Expected {
    // Compared with ReadCell::type, so it must be one of the reader's letters; the helpers below
    // produce s, n and d.
    std::string type;
    // Compared as JSON: the number 42 and the text "42" are unequal, so a value stored as the
    // wrong kind fails here too.
    json value;
};
using ExpectedRow = std::vector<std::optional<Expected>>;

// In an expected row this demands that the cell be absent; text("") would instead demand a present
// cell holding an empty string.
const std::nullopt_t none = std::nullopt;
Expected text(const std::string& value)
{
    return {"s", value};
}
Expected number(std::int64_t value)
{
    return {"n", value};
}
// The kind d keeps a real date cell apart from text that merely looks like one; the value is the
// reader's form without a zone, such as 2024-03-02T21:07:09.
Expected date(const std::string& iso)
{
    return {"d", iso};
}

// Rows count from 1 and row 1 is the header, so the first record is row 2. A missing cell ends
// this helper through ASSERT_TRUE, leaving the rest of the row unchecked, while the calling test
// goes on to its next statement.
void expect_row(const ReadBook& book, int row, const ExpectedRow& expected)
{
    for (std::size_t c = 0; c < expected.size(); ++c) {
        const int column = static_cast<int>(c) + 1;
        const std::string where =
            "row " + std::to_string(row) + ", column " + std::to_string(column);
        if (!expected[c]) {
            EXPECT_FALSE(book.has(row, column)) << where << " should hold no cell";
            continue;
        }
        ASSERT_TRUE(book.has(row, column)) << where << " is missing";
        EXPECT_EQ(book.at(row, column).type, expected[c]->type) << where;
        EXPECT_EQ(book.at(row, column).value, expected[c]->value) << where;
    }
    // Looks one column past the expected ones: for the ten member columns, column 11 must be
    // empty. The row must therefore be listed at full width, with none for trailing gaps.
    EXPECT_FALSE(book.has(row, static_cast<int>(expected.size()) + 1))
        << "row " << row << " is too wide";
}

void expect_header(const ReadBook& book, const std::vector<std::string>& headers)
{
    EXPECT_EQ(book.row_texts(1, static_cast<int>(headers.size())), headers);
    for (int column = 1; column <= static_cast<int>(headers.size()); ++column) {
        EXPECT_TRUE(book.at(1, column).bold) << "header " << column << " is not bold";
    }
    EXPECT_EQ(book.freeze, "A2");
    // The writer adds its padding of under one character to each width.
    for (const auto& [letter, width] : book.widths) {
        // A column held at 60 characters reads back as 60 and a fraction, which is why the upper
        // bound is 61 and exclusive.
        EXPECT_GE(width, 8) << letter;
        EXPECT_LT(width, 61) << letter;
    }
    // The loop above passes on an empty map; this makes sure that as many widths were stored as
    // there are headers.
    EXPECT_EQ(book.widths.size(), headers.size());
}

// --- member workbook

TEST(MemberWorkbook, HeadersFlagsAndMissingFieldsReadBack)
{
    ScratchFolder folder;
    User bot;
    bot.id = 1234567890;
    bot.first_name = "Помощник 🤖";
    bot.username = "helper_bot";
    bot.bot = true;
    bot.verified = true;
    User deleted;
    deleted.id = 42;
    deleted.deleted = true;
    User person;
    person.id = 7;
    person.first_name = "=HYPERLINK(\"http://x\")";
    person.username = "";
    person.phone = "79991234567";
    person.premium = true;
    person.scam = true;
    person.fake = true;
    User empty_phone;
    empty_phone.id = 8;
    empty_phone.phone = "00123";

    const auto file = folder / "users.xlsx";
    write_workbook(file, MemberRows({bot, deleted, person, empty_phone}));
    const ReadBook book = read_book(file);

    EXPECT_EQ(book.sheets.size(), 1u);
    expect_header(book, member_headers());
    EXPECT_EQ(book.filter, "A1:J5");
    const Expected t = text("True"), f = text("False");
    expect_row(book, 2,
               {number(1234567890), text("Помощник 🤖"), text("helper_bot"), none, t, f,
                t, f, f, f});
    expect_row(book, 3, {number(42), none, none, none, f, f, f, f, f, t});
    expect_row(
        book, 4,
        {number(7), text("=HYPERLINK(\"http://x\")"), none, text("79991234567"), f, t, f, t, t, f});
    expect_row(book, 5, {number(8), none, none, text("00123"), f, f, f, f, f, f});
    EXPECT_EQ(book.row_count(), 5);
    EXPECT_EQ(book.at(2, "id").format, "0");
}

// --- message workbook

Message message(std::int64_t id, std::optional<Media> media = std::nullopt)
{
    // The defaults give a text-free message in channel 777 from user 11. Tests change single
    // fields through messages.back() right after push_back, so those lines must stay directly
    // behind the message they belong to.
    Message m;
    m.id = id;
    m.peer_id = {Peer::Kind::channel, 777, ""};
    m.date = 1709413629;  // 2024-03-02 21:07:09 UTC
    m.from_id = Peer{Peer::Kind::user, 11, ""};
    m.media = std::move(media);
    return m;
}

// A size of nullopt means unknown and leaves the size cell out, whereas 0 is a known size and is
// written as a number.
Media document(std::optional<std::int64_t> size, std::string mime,
               std::vector<DocumentAttribute> attributes)
{
    return {Media::Kind::document, Document{size, std::move(mime), std::move(attributes)},
            "messageMediaDocument"};
}

// Runs each test inside its own scratch folder, so relative names such as messages.xlsx and
// downloads/ resolve there. Member order matters: folder is built before in_folder enters it and
// destroyed after in_folder.
class MessageWorkbook : public ::testing::Test {
protected:
    ScratchFolder folder;
    WorkingDirectory in_folder{folder.path()};
    std::shared_ptr<FakeMediaSource> source = std::make_shared<FakeMediaSource>();
    std::vector<std::string> lines;

    // Declared after lines, which it is given on construction; the tests read the export's output
    // back from lines.
    RecordingExportRun run_{lines};
    RecordingExportRun& hooks() { return run_; }

    std::string absolute(const std::string& relative) const
    {
        // Tidies the path by its text alone, without asking the disk, so it also works for a file
        // that does not exist.
        return (folder.path() / relative).lexically_normal().string();
    }
};

TEST_F(MessageWorkbook, EveryMediaKindAndHardTextReadsBackAsWritten)
{
    const std::string long_text(40000, 'L');
    std::vector<Message> messages;
    messages.push_back(message(101, document(2048, "application/pdf",
                                             {{DocumentAttribute::Kind::file_name, "отчёт.pdf"}})));
    messages.back().message = "Отчёт за март 😀";
    messages.push_back(
        message(102, document(3000, "video/mp4", {{DocumentAttribute::Kind::video, ""}})));
    messages.back().from_id = Peer{Peer::Kind::channel, 777, ""};
    messages.push_back(message(103, Media{Media::Kind::photo, std::nullopt, "messageMediaPhoto"}));
    messages.back().message = "=1+2";
    messages.push_back(
        message(104, Media{Media::Kind::webpage, std::nullopt, "messageMediaWebPage"}));
    messages.back().message = "https://example.org/a?b=1";
    messages.push_back(message(105, Media{Media::Kind::other, std::nullopt, "messageMediaGeo"}));
    messages.push_back(message(106, document(std::nullopt, "", {})));
    messages.push_back(
        message(107, Media{Media::Kind::document, std::nullopt, "messageMediaDocument"}));
    messages.push_back(message(108, document(0, "image/png", {})));
    messages.push_back(message(109, document(5242880, "image/png", {})));
    messages.push_back(message(110));
    messages.back().date.reset();
    messages.back().from_id.reset();
    messages.push_back(message(111));
    messages.back().peer_id = {Peer::Kind::user, 5, ""};
    messages.back().message =
        "a\x01"
        "b\x1f"
        "c\td\r\ne\x7f";
    messages.push_back(message(112));
    messages.back().message =
        "bad\xFF"
        "byte a\0b \xEF\xBF\xBE"s;
    messages.push_back(message(113));
    messages.back().message = long_text;
    messages.push_back(message(114));
    messages.back().peer_id = {Peer::Kind::chat, 9, ""};
    messages.back().message = "  _x0041_ stays  ";
    messages.push_back(
        message(115, document(100, "", {{DocumentAttribute::Kind::file_name, "a.txt"}})));
    messages.push_back(message(116));
    messages.back().peer_id = {Peer::Kind::other, 0, "PeerUnknown()"};
    messages.back().from_id = Peer{Peer::Kind::other, 0, "PeerUnknown()"};
    messages.back().message = "+79991234567";
    for (Message& m : messages) {
        m.source = source;
    }
    source->failures[115] = "соединение прервано";

    export_messages("messages.xlsx", messages, {777, true, 5.0}, hooks());
    const ReadBook book = read_book(folder / "messages.xlsx");

    EXPECT_EQ(book.sheets.size(), 1u);
    expect_header(book, message_headers());
    EXPECT_EQ(book.filter, "A1:I17");
    const Expected channel = text("channel_777"), user = text("user_11"),
                   when = date("2024-03-02T21:07:09");
    const std::string pdf = "channel_777/msg_101_20240302_210709.pdf";
    const std::string mp4 = "channel_777/msg_102_20240302_210709.mp4";
    expect_row(book, 2,
               {number(101), channel, when, user, text("Отчёт за март 😀"), text("document"),
                text(pdf), text(absolute("downloads/" + pdf)), number(2048)});
    expect_row(book, 3,
               {number(102), channel, when, text("channel_777"), none, text("video"), text(mp4),
                text(absolute("downloads/" + mp4)), number(3000)});
    expect_row(book, 4,
               {number(103), channel, when, user, text("=1+2"), text("photo"), none, none, none});
    expect_row(book, 5,
               {number(104), channel, when, user, text("https://example.org/a?b=1"),
                text("webpage"), none, none, none});
    expect_row(book, 6,
               {number(105), channel, when, user, none, text("MessageMediaGeo"), none, none, none});
    expect_row(book, 7,
               {number(106), channel, when, user, none, text("document"), none, none, none});
    expect_row(book, 8,
               {number(107), channel, when, user, none, text("document"), none, none, none});
    expect_row(book, 9,
               {number(108), channel, when, user, none, text("document"), none, none, number(0)});
    expect_row(
        book, 10,
        {number(109), channel, when, user, none, text("document"), none, none, number(5242880)});
    expect_row(book, 11, {number(110), channel, none, none, none, none, none, none, none});
    expect_row(book, 12,
               {number(111), text("user_5"), when, user,
                text("a\x01"
                     "b\x1f"
                     "c\td\r\ne\x7f"),
                none, none, none, none});
    expect_row(book, 13,
               {number(112), channel, when, user, text("bad\uFFFDbyte a\uFFFDb \uFFFD"), none, none,
                none, none});
    expect_row(
        book, 14,
        {number(113), channel, when, user, text(to_cell_text(long_text)), none, none, none, none});
    expect_row(book, 15,
               {number(114), text("chat_9"), when, user, text("  _x0041_ stays  "), none, none,
                none, none});
    expect_row(book, 16,
               {number(115), channel, when, user, none, text("error"), none, none, number(100)});
    expect_row(book, 17,
               {number(116), text("PeerUnknown()"), when, text("PeerUnknown()"),
                text("+79991234567"), none, none, none, none});
    EXPECT_EQ(book.row_count(), 17);

    const std::string long_cell = book.at(14, "Текст").value.get<std::string>();
    EXPECT_EQ(long_cell.substr(0, 100), long_text.substr(0, 100));
    EXPECT_NE(long_cell.find("всего символов: 40000]"), std::string::npos);
    EXPECT_EQ(book.at(2, "Дата").format, "yyyy-mm-dd hh:mm:ss");
    EXPECT_EQ(book.at(2, "Размер файла").format, "0");
    EXPECT_EQ(lines.back(), "Скачано медиафайлов: 2");
}

TEST_F(MessageWorkbook, EmptyListsGiveAnEmptySheetWithoutHeader)
{
    // Without records not even the headers are written, so there is nothing to freeze or filter,
    // yet the file remains a readable workbook with one sheet.
    export_messages("messages.xlsx", {}, {777, true, 5.0}, hooks());
    write_workbook("users.xlsx", MemberRows({}));
    for (const char* name : {"messages.xlsx", "users.xlsx"}) {
        const ReadBook book = read_book(folder / name);
        EXPECT_EQ(book.sheets.size(), 1u) << name;
        EXPECT_TRUE(book.cells.empty()) << name;
        EXPECT_EQ(book.freeze, std::nullopt) << name;
        EXPECT_EQ(book.filter, std::nullopt) << name;
    }
}

// Rows are made twice as they are written, once to measure and once to
// write: the cells and the widths follow the records, row for row.
TEST_F(MessageWorkbook, RowsMadeAsWrittenGiveCellsAndWidthsOfTheirRecords)
{
    std::vector<User> users(3);
    users[0].id = 1;
    users[0].first_name = "Анна";
    users[0].premium = true;
    users[1].id = 2;
    users[1].username = "=cmd";
    users[2].id = 3;
    users[2].phone = "00123";
    write_workbook("users.xlsx", MemberRows(users));
    const ReadBook members = read_book(folder / "users.xlsx");
    EXPECT_EQ(members.sheets, std::vector<std::string>{"Пользователи"});
    expect_header(members, member_headers());
    const Expected t = text("True"), f = text("False");
    expect_row(members, 2, {number(1), text("Анна"), none, none, f, t, f, f, f, f});
    expect_row(members, 3, {number(2), none, text("=cmd"), none, f, f, f, f, f, f});
    expect_row(members, 4, {number(3), none, none, text("00123"), f, f, f, f, f, f});
    EXPECT_EQ(members.row_count(), 4);

    std::vector<Message> messages;
    messages.push_back(message(3, document(2048, "application/pdf", {})));
    messages.back().message = std::string(300, 'w') + " длинный текст";
    messages.push_back(message(2, Media{Media::Kind::other, std::nullopt, "messageMediaPoll"}));
    messages.back().from_id.reset();
    messages.push_back(message(1));
    messages.back().date.reset();
    messages.back().message = "короткий";
    // The second setting is false here and true in the test above; with false the 2048-byte
    // document keeps its type and size but gets no paths.
    export_messages("messages.xlsx", messages, {777, false, 5.0}, hooks());
    const ReadBook book = read_book(folder / "messages.xlsx");
    EXPECT_EQ(book.sheets, std::vector<std::string>{"Сообщения"});
    expect_header(book, message_headers());
    const Expected channel = text("channel_777"), when = date("2024-03-02T21:07:09");
    expect_row(book, 2,
               {number(3), channel, when, text("user_11"), text(messages[0].message),
                text("document"), none, none, number(2048)});
    expect_row(book, 3,
               {number(2), channel, when, none, none, text("MessageMediaPoll"), none, none, none});
    expect_row(
        book, 4,
        {number(1), channel, none, text("user_11"), text("короткий"), none, none, none, none});
    EXPECT_EQ(book.row_count(), 4);
    // The long text fills its column to the widest; the poll's type widens its
    // column past the header; a date is as wide as its format.
    EXPECT_NEAR(book.widths.at("E"), 60, 1);
    // The width is the longest text plus one, and then the padding: MessageMediaPoll has 16
    // characters, giving 17 and a fraction, and yyyy-mm-dd hh:mm:ss has 19, giving 20 and a
    // fraction.
    EXPECT_GE(book.widths.at("F"), 17);
    EXPECT_LT(book.widths.at("F"), 18);
    EXPECT_GE(book.widths.at("C"), 20);
    EXPECT_LT(book.widths.at("C"), 21);
}

// The room the column table keeps for the rows holds the sheet that the
// writer makes of their longest cells; twice that room holds the sheet and
// the workbook beside it, even for texts that the writer escapes at seven
// bytes for each byte.
TEST(MessageRowsRoom, HoldsTheSheetAndTheWorkbookOfTheLongestCells)
{
    ScratchFolder folder;
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::string peer = "channel_" + std::to_string(least);
    const std::string working_folder = "/" + std::string(255, 'w');
    const auto write = [&](const std::string& text, const std::filesystem::path& file) {
        std::vector<Message> messages;
        DownloadedMedia downloaded;
        for (std::int64_t i = 0; i < 3000; ++i) {
            Message m;
            m.id = least + i;  // past 2^53: text of 20 characters
            m.peer_id = {Peer::Kind::channel, least, ""};
            m.date = 4102444799 - i;  // 2100-01-01 23:59:59 UTC and before
            m.from_id = Peer{Peer::Kind::channel, least, ""};
            m.message = text;
            m.media = Media{Media::Kind::other, std::nullopt, "messageMediaGiveawayResults"};
            messages.push_back(std::move(m));
            const std::string relative = peer + "/msg_" + std::to_string(least + i) +
                                         "_21000101_235959." + std::string(39, 'e');
            downloaded.emplace(static_cast<std::size_t>(i),
                               MediaValues{"MessageMediaGiveawayResults", least, relative,
                                           working_folder + "/downloads/" + relative});
        }
        write_workbook(file, MessageRows(messages, std::move(downloaded)));
        return message_rows_room(messages);
    };

    const auto ampersands = folder / "ampersands.xlsx";
    const std::int64_t room = write(std::string(200, '&'), ampersands);
    const auto sheet = static_cast<std::int64_t>(
        read_workbook_parts(ampersands).at("xl/worksheets/sheet1.xml").size());
    EXPECT_LE(sheet, room);

    const auto controls = folder / "controls.xlsx";
    const std::int64_t control_room = write(std::string(200, '\x01'), controls);
    ASSERT_GT(2 * control_room, min_workbook_reserve);
    const auto control_sheet = static_cast<std::int64_t>(
        read_workbook_parts(controls).at("xl/worksheets/sheet1.xml").size());
    EXPECT_GT(control_sheet, control_room);  // seven bytes for each of the text's
    EXPECT_LE(control_sheet + static_cast<std::int64_t>(std::filesystem::file_size(controls)),
              workbook_reserve(control_room));
}

// The statistics columns at their longest: counts past 2^53, reactions and an
// origin of texts that escape to five times their bytes, a username of 32
// characters and ids of 20 in every link. The sheet with its links'
// relationships stays within the room.
TEST(MessageRowsRoom, HoldsTheStatisticsColumnsAtTheirLongest)
{
    ScratchFolder folder;
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::string ampersands(100, '&');
    std::vector<Message> messages;
    for (std::int64_t i = 0; i < 3000; ++i) {
        Message m;
        m.id = least + i;
        m.peer_id = {Peer::Kind::channel, least, ""};
        m.date = 4102444799 - i;
        m.views = most - i;
        m.forwards = most;
        m.replies = most;
        m.reactions = std::vector<Reaction>{{Reaction::Kind::emoji, ampersands, 0, most},
                                            {Reaction::Kind::emoji, ampersands + "<", 0, most}};
        m.edit_date = 4102444799;
        m.album_id = least;
        m.forward_origin =
            ForwardOrigin{ForwardOrigin::Kind::channel, ampersands, std::string(32, 'u'), {}, {},
                          {}};
        messages.push_back(std::move(m));
    }
    const PostColumns post{least, std::string(32, 'n'), {}};
    const auto file = folder / "stats.xlsx";
    write_workbook(file, MessageRows(messages, {}, &post));
    const std::int64_t room = message_rows_room(messages, &post);
    const auto parts = read_workbook_parts(file);
    const auto written = static_cast<std::int64_t>(
        parts.at("xl/worksheets/sheet1.xml").size() +
        parts.at("xl/worksheets/_rels/sheet1.xml.rels").size());
    EXPECT_LE(written, room);
    EXPECT_GT(room, message_rows_room(messages));
}

// --- numbers beyond what a spreadsheet holds exactly, and widths

TEST(Workbook, WholeNumbersStayExactAndWidthsFollowTheContent)
{
    ScratchFolder folder;
    // Ids in the first column, names in the second.
    std::vector<User> users(3);
    users[0].id = 9007199254740992;
    users[0].first_name = "x";
    users[1].id = 9007199254740993;
    users[1].first_name = std::string(200, 'w');
    users[2].id = -5;
    users[2].first_name = "";
    write_workbook(folder / "n.xlsx", MemberRows(users));
    const ReadBook book = read_book(folder / "n.xlsx");
    EXPECT_EQ(book.at(2, "id").type, "n");
    EXPECT_EQ(book.at(2, "id").value, 9007199254740992);
    // One past 2^53 would turn into its neighbour as a number; text keeps it.
    EXPECT_EQ(book.at(3, "id").type, "s");
    EXPECT_EQ(book.at(3, "id").value, "9007199254740993");
    EXPECT_EQ(book.at(4, "id").value, -5);
    EXPECT_FALSE(book.has(4, "Имя"));
    EXPECT_NEAR(book.widths.at("B"), 60, 1);
    EXPECT_GE(book.widths.at("A"), 17);
    EXPECT_LT(book.widths.at("A"), 19);
}

// The rows' source may go once the writer holds every row and sheet, before
// it closes: nothing of the source is read after that, and the workbook
// still holds every row of both sheets.
class TextRows final : public RowSource {
public:
    TextRows(std::string sheet, std::vector<std::string> texts)
        : sheet_(std::move(sheet)), texts_(std::move(texts))
    {
    }
    const std::vector<std::string>& headers() const override { return headers_; }
    const std::string& sheet_name() const override { return sheet_; }
    std::size_t row_count() const override { return count_; }
    void fill_row(std::size_t index, std::span<Cell> cells) const override
    {
        ASSERT_LT(index, texts_.size()) << "a row read after its source was freed";
        cells[0] = texts_[index];
    }
    void free_texts() { std::vector<std::string>().swap(texts_); }

private:
    std::string sheet_;
    std::vector<std::string> texts_;
    std::size_t count_ = texts_.size();
    std::vector<std::string> headers_{"Текст"};
};

TEST(Workbook, TheRowsSourceMayGoOnceEveryRowAndSheetIsHandedOver)
{
    ScratchFolder folder;
    TextRows first("Сообщения", {"первый", "второй", "третий"});
    TextRows second("Сводка", {"итог"});
    int calls = 0;
    write_workbook(folder / "w.xlsx", first, {{"Сводка", {{"", &second}}, {}}}, [&] {
        ++calls;
        EXPECT_FALSE(std::filesystem::exists(folder / "w.xlsx")) << "called after the close";
        first.free_texts();
        second.free_texts();
    });
    EXPECT_EQ(calls, 1);
    const auto values_of = [&folder](std::size_t sheet) {
        std::vector<std::string> values;
        for (const auto& cell : testing::read_workbook_cells(folder / "w.xlsx", sheet).cells) {
            values.push_back(cell.value);
        }
        return values;
    };
    EXPECT_EQ(values_of(1), (std::vector<std::string>{"Текст", "первый", "второй", "третий"}));
    EXPECT_EQ(values_of(2), (std::vector<std::string>{"Текст", "итог"}));
}

// --- failed writes

TEST(WorkbookFailure, MissingFolderFailsWithTheWritersTextAndLeavesNothing)
{
    ScratchFolder folder;
    try {
        write_workbook(folder / "missing" / "users.xlsx", MemberRows({User{}}));
        FAIL() << "no failure";
    } catch (const std::runtime_error& failure) {
        EXPECT_NE(std::string(failure.what()).find("users.xlsx"), std::string::npos)
            << failure.what();
        // The system's own text, in the user's language.
        EXPECT_NE(std::string(failure.what()).find(std::generic_category().message(ENOENT)),
                  std::string::npos)
            << failure.what();
    }
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(WorkbookFailure, DirectoryAtTheTargetStaysAndNoTemporaryIsLeft)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder / "users.xlsx");
    // A file inside lets the test tell the untouched folder from one that was removed and made
    // anew.
    write_file(folder / "users.xlsx" / "keep.txt", "kept");
    EXPECT_THROW(write_workbook(folder / "users.xlsx", MemberRows({User{}})), std::runtime_error);
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"users.xlsx"});
    EXPECT_TRUE(std::filesystem::is_directory(folder / "users.xlsx"));
    EXPECT_TRUE(std::filesystem::exists(folder / "users.xlsx" / "keep.txt"));
}

// Runs in a child process: files may not grow past 64 KiB, as on a full
// disk. Exits 0 when the write failed with a description.
void write_on_a_full_disk(const std::filesystem::path& file, const RowSource& rows)
{
    ::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
    // process. Setting the hard limit as well binds the process for the rest of its life, which is
    // why this must run in a child.
    const rlimit small{64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    try {
        write_workbook(file, rows);
    } catch (const std::runtime_error& failure) {
        std::fprintf(stderr, "%s\n", failure.what());
        // The codes tell the outcomes apart: 0 for a described failure, 3 for an empty description
        // and 4, below, for a write that succeeded despite the limit. _exit skips the exit
        // handlers inherited from the test process.
        _exit(std::string(failure.what()).empty() ? 3 : 0);
    }
    _exit(4);
}

TEST(WorkbookFailure, FullDiskHalfWayKeepsTheOldWorkbook)
{
    ScratchFolder folder;
    const auto file = folder / "messages.xlsx";
    User old;
    old.id = 1;
    old.first_name = "старый";
    write_workbook(file, MemberRows({old}));

    std::vector<Message> big;
    for (std::int64_t i = 0; i < 20000; ++i) {
        big.push_back(message(i));
        big.back().message = "строка " + std::to_string(i) + std::string(100, 'x');
    }
    EXPECT_EXIT(write_on_a_full_disk(file, MessageRows(big)), ::testing::ExitedWithCode(0),
                "Книга записана не полностью");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"messages.xlsx"});
    const ReadBook book = read_book(file);
    EXPECT_EQ(book.at(2, "Имя").value, "старый");
    EXPECT_EQ(book.row_count(), 2);
}

TEST(PackageCheck, AcceptsWhatTheWriterMadeAndRefusesCutOrForeignFiles)
{
    ScratchFolder folder;
    const auto file = folder / "ok.xlsx";
    write_workbook(file, MemberRows({User{}}));
    EXPECT_NO_THROW(verify_written_workbook(file));

    const auto size = std::filesystem::file_size(file);
    std::filesystem::copy_file(file, folder / "cut.xlsx");
    // A ZIP package ends with a record of at least 22 bytes that leads to its directory. Cutting
    // 30 bytes removes that record when it carries no comment.
    std::filesystem::resize_file(folder / "cut.xlsx", size - 30);
    EXPECT_THROW(verify_written_workbook(folder / "cut.xlsx"), std::runtime_error);

    write_file(folder / "text.xlsx", "not a workbook at all");
    EXPECT_THROW(verify_written_workbook(folder / "text.xlsx"), std::runtime_error);
    EXPECT_THROW(verify_written_workbook(folder / "missing.xlsx"), std::runtime_error);

    // Flip one byte inside the compressed data of the first part.
    std::filesystem::copy_file(file, folder / "flipped.xlsx");
    {
        // Opening with in and out together keeps the existing bytes; out alone would empty the
        // file. The enclosing block closes the stream, so the changed byte is on disk before the
        // check reads it.
        std::fstream bytes(folder / "flipped.xlsx",
                           std::ios::in | std::ios::out | std::ios::binary);
        // A ZIP entry starts with 30 fixed bytes and its name, so without extra fields offset 60
        // lies in the data for names of up to 30 characters.
        bytes.seekp(60);
        bytes.put('\x55');
    }
    // The file's length and the directory at its end are unchanged, so the damage shows only when
    // the part's data is read and checked.
    EXPECT_THROW(verify_written_workbook(folder / "flipped.xlsx"), std::runtime_error);
}

}  // namespace
}  // namespace orvanta
