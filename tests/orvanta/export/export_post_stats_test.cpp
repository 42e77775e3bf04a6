// The message workbook with the post statistics: each statistics column's
// cell for each kind of post, the links and where they stop being links, and
// the summary sheet (its days, zeros, charts and top ten), read back by
// openpyxl and from the archive.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "orvanta/export/export_test_support.h"
#include "orvanta/export/message_export.h"
#include "orvanta/export/message_rows.h"
#include "orvanta/export/pinned_zones.h"
#include "orvanta/export/recording_export_run.h"
#include "orvanta/export/summary_sheet.h"
#include "orvanta/export/workbook.h"
#include "orvanta/export/workbook_cells.h"

namespace orvanta::testing {
namespace {

constexpr std::int64_t day = 86'400;
// 05.03.2024 10:00 UTC, 13:00 in Moscow.
constexpr std::int64_t march_5 = 1709632800;

// The run of these tests: the custom emoji it is asked about, Moscow's days.
class StatsRun final : public RecordingExportRun {
public:
    using RecordingExportRun::RecordingExportRun;
    CustomEmojiNames custom_emoji_names(const std::vector<std::int64_t>& ids) override
    {
        asked.push_back(ids);
        return {{777, "😎"}};
    }
    const TimeZone& time_zone() const override { return moscow; }

    std::vector<std::vector<std::int64_t>> asked;
    PinnedZone moscow{3 * hour};
};

Message post(std::int64_t id, std::int64_t date)
{
    Message message;
    message.id = id;
    message.peer_id = {Peer::Kind::channel, 777, {}};
    message.date = date;
    message.message = "пост " + std::to_string(id);
    return message;
}

Message reached(Message message, std::int64_t views, std::int64_t forwards,
                std::optional<std::int64_t> replies, std::vector<Reaction> reactions = {})
{
    message.views = views;
    message.forwards = forwards;
    message.replies = replies;
    message.reactions = std::move(reactions);
    return message;
}

MessageExportOptions stats_options(std::optional<std::string> username = "news")
{
    MessageExportOptions options{777, false, 5.0};
    options.post_stats = true;
    options.channel_username = std::move(username);
    return options;
}

struct ColumnCase {
    const char* what;
    Message message;
    // Header → the cell's text as openpyxl reads it; absent headers are empty.
    std::vector<std::pair<std::string, nlohmann::json>> cells;
};

TEST(PostStatisticsColumns, EachCellForEachKindOfPost)
{
    ForwardOrigin channel{ForwardOrigin::Kind::channel, "Соседи", "sosedi", {}, {}, {}};
    ForwardOrigin person{ForwardOrigin::Kind::user, {}, {}, "Анна", "Петрова", {}};
    ForwardOrigin hidden{ForwardOrigin::Kind::hidden_user, {}, {}, {}, {}, "Тайный Автор"};
    Message edited = reached(post(5, march_5), 10, 0, std::nullopt);
    edited.edit_date = march_5 + 60;
    Message album = post(4, march_5);
    album.album_id = 9'007'199'254'740'993;  // beyond a double's whole numbers
    std::vector<ColumnCase> cases = {
        {"no interaction info", post(9, march_5), {}},
        {"every kind of reaction",
         reached(post(8, march_5), 1200, 7, 3,
                 {{Reaction::Kind::emoji, "👍", 0, 10},
                  {Reaction::Kind::custom_emoji, {}, 777, 4},
                  {Reaction::Kind::paid, {}, 0, 2},
                  {Reaction::Kind::custom_emoji, {}, 778, 2},
                  {Reaction::Kind::emoji, "😎", 0, 1}}),
         {{"Просмотры", 1200},
          {"Пересылки", 7},
          {"Комментарии", 3},
          {"Реакции", 19},
          {"Реакции по видам", "👍 10; 😎 5; ⭐ 2; свой эмодзи 2"}}},
        {"interaction info without reactions or a discussion group",
         reached(post(7, march_5), 5, 0, std::nullopt),
         {{"Просмотры", 5}, {"Пересылки", 0}, {"Реакции", 0}}},
        {"edited",
         edited,
         {{"Просмотры", 10},
          {"Пересылки", 0},
          {"Реакции", 0},
          {"Изменено", "2024-03-05T10:01:00"}}},
        {"album", album, {{"Альбом", "9007199254740993"}}},
        {"forwarded from a channel", post(3, march_5), {{"Переслано из", "Соседи @sosedi"}}},
        {"forwarded from a person", post(2, march_5), {{"Переслано из", "Анна Петрова"}}},
        {"forwarded from a hidden person", post(1, march_5), {{"Переслано из", "Тайный Автор"}}},
    };
    cases[5].message.forward_origin = channel;
    cases[6].message.forward_origin = person;
    cases[7].message.forward_origin = hidden;
    std::vector<Message> messages;
    for (const ColumnCase& c : cases) {
        messages.push_back(c.message);
    }
    ScratchFolder scratch;
    std::vector<std::string> lines;
    StatsRun run(lines);
    export_messages(scratch / "m.xlsx", messages, stats_options(), run);

    const ReadBook book = read_book(scratch / "m.xlsx");
    EXPECT_EQ(book.sheets, (std::vector<std::string>{"Сообщения", "Сводка"}));
    const std::vector<std::string> stats_headers = {"Просмотры", "Пересылки",        "Комментарии",
                                                    "Реакции",   "Реакции по видам", "Изменено",
                                                    "Альбом",    "Переслано из"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const int row = static_cast<int>(i) + 2;
        for (const std::string& header : stats_headers) {
            const auto given = std::find_if(cases[i].cells.begin(), cases[i].cells.end(),
                                            [&](const auto& cell) { return cell.first == header; });
            if (given == cases[i].cells.end()) {
                EXPECT_FALSE(book.has(row, header)) << header;
            } else {
                ASSERT_TRUE(book.has(row, header)) << header;
                EXPECT_EQ(book.at(row, header).value, given->second) << header;
            }
        }
        EXPECT_EQ(book.at(row, "Ссылка").value,
                  "https://t.me/news/" + std::to_string(cases[i].message.id));
    }
    // The custom emoji asked about once, each id once.
    EXPECT_EQ(run.asked, (std::vector<std::vector<std::int64_t>>{{777, 778}}));
}

TEST(PostStatisticsColumns, SwitchedOffTheWorkbookHasItsNineColumnsAndOneSheet)
{
    ScratchFolder scratch;
    std::vector<std::string> lines;
    StatsRun run(lines);
    std::vector<Message> messages = {reached(post(1, march_5), 3, 1, 1)};
    const MessageExportResult result =
        export_messages(scratch / "m.xlsx", messages, {777, false, 5.0}, run);
    const WorkbookCells cells = read_workbook_cells(scratch / "m.xlsx");
    EXPECT_EQ(cells.sheet_names, (std::vector<std::string>{"Сообщения"}));
    EXPECT_EQ(message_headers().size(), 9u);
    EXPECT_FALSE(result.summary_line);
    EXPECT_TRUE(run.asked.empty());
}

TEST(PostStatisticsColumns, WithoutAUsernameTheLinkNamesTheChannelsId)
{
    ScratchFolder scratch;
    std::vector<std::string> lines;
    StatsRun run(lines);
    export_messages(scratch / "m.xlsx", {post(42, march_5)}, stats_options(std::nullopt), run);
    EXPECT_EQ(read_book(scratch / "m.xlsx").at(2, "Ссылка").value, "https://t.me/c/777/42");
}

// One link per row in a table of its own.
class LinkRows final : public RowSource {
public:
    explicit LinkRows(std::size_t count) : count_(count) {}
    const std::vector<std::string>& headers() const override { return headers_; }
    const std::string& sheet_name() const override { return name_; }
    std::size_t row_count() const override { return count_; }
    void fill_row(std::size_t index, std::span<Cell> cells) const override
    {
        cells[0] = Hyperlink{"https://t.me/news/" + std::to_string(index + 1)};
    }

private:
    std::size_t count_;
    std::vector<std::string> headers_{"Ссылка"};
    std::string name_{"Сообщения"};
};

TEST(PostLinks, OpenForTheFirst65530RowsAndAreTextAfterThem)
{
    ScratchFolder scratch;
    write_workbook(scratch / "links.xlsx", LinkRows(max_sheet_links + 2));
    const auto parts = read_workbook_parts(scratch / "links.xlsx");
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    std::size_t links = 0;
    for (auto at = sheet.find("<hyperlink "); at != std::string::npos;
         at = sheet.find("<hyperlink ", at + 1)) {
        ++links;
    }
    EXPECT_EQ(links, max_sheet_links);
    EXPECT_NE(sheet.find("<hyperlink ref=\"A65531\""), std::string::npos);
    EXPECT_EQ(sheet.find("<hyperlink ref=\"A65532\""), std::string::npos);
    const WorkbookCells cells = read_workbook_cells(scratch / "links.xlsx");
    ASSERT_EQ(cells.cells.size(), max_sheet_links + 3);
    EXPECT_EQ(cells.cells.back().reference, "A65533");
    EXPECT_EQ(cells.cells.back().value, "https://t.me/news/65532");
    EXPECT_EQ(cells.cells[65531].value, "https://t.me/news/65531");
}

// The library is built with its relationships' type texts sized to them
// (cmake/xlsxwriter.cmake): every part that lists relationships must still
// read exactly as before, a sheet full of links above all.
TEST(PostLinks, EveryLinkKeepsItsTargetAndTypeInTheSheetsRelationships)
{
    ScratchFolder scratch;
    write_workbook(scratch / "links.xlsx", LinkRows(max_sheet_links + 2));
    const auto parts = read_workbook_parts(scratch / "links.xlsx");

    const std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    const std::string document =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    const auto relationship = [](std::size_t id, const std::string& type, const std::string& target,
                                 const char* mode) {
        std::string text = "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + type +
                           "\" Target=\"" + target + "\"";
        if (mode != nullptr) {
            text += " TargetMode=\"" + std::string(mode) + "\"";
        }
        return text + "/>";
    };

    std::string sheet_rels = head;
    for (std::size_t link = 1; link <= max_sheet_links; ++link) {
        sheet_rels += relationship(link, document + "hyperlink",
                                   "https://t.me/news/" + std::to_string(link), "External");
    }
    sheet_rels += "</Relationships>";
    const std::string& written = parts.at("xl/worksheets/_rels/sheet1.xml.rels");
    EXPECT_EQ(written.size(), sheet_rels.size());
    EXPECT_TRUE(written == sheet_rels) << written.substr(0, 600);

    // Each cell's link names the relationship that holds its own target.
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    for (const std::size_t link :
         {std::size_t{1}, std::size_t{2}, std::size_t{32768}, max_sheet_links}) {
        const std::string reference = "<hyperlink ref=\"A" + std::to_string(link + 1) +
                                      "\" r:id=\"rId" + std::to_string(link) + "\"/>";
        EXPECT_NE(sheet.find(reference), std::string::npos) << reference;
    }

    // The package's and the workbook's own relationships: types joined to
    // both schemas the library prefixes them with here.
    const std::string package = "http://schemas.openxmlformats.org/package/2006/relationships/";
    EXPECT_EQ(
        parts.at("_rels/.rels"),
        head + relationship(1, document + "officeDocument", "xl/workbook.xml", nullptr) +
            relationship(2, package + "metadata/core-properties", "docProps/core.xml", nullptr) +
            relationship(3, document + "extended-properties", "docProps/app.xml", nullptr) +
            "</Relationships>");
    const std::string& book_rels = parts.at("xl/_rels/workbook.xml.rels");
    for (const std::string& type :
         {document + "worksheet", document + "theme", document + "styles"}) {
        EXPECT_NE(book_rels.find("Type=\"" + type + "\""), std::string::npos) << type;
    }
}

TEST(SummarySheet, EveryDayOldestFirstWithZerosChartsAndTheTopTen)
{
    std::vector<Message> messages;
    // Newest first, as read: 08.03 with twelve posts, none on 07.03 and
    // 06.03, one on 05.03 (at 23:30 Moscow time, 20:30 UTC) without interaction info.
    for (std::int64_t i = 0; i < 12; ++i) {
        messages.push_back(reached(post(20 - i, march_5 + 3 * day - i * 60), 100 + (i % 3) * 10, 1,
                                   2, {{Reaction::Kind::emoji, "👍", 0, 1}}));
    }
    messages.push_back(post(1, march_5 + 10 * hour + 30 * 60));
    ScratchFolder scratch;
    std::vector<std::string> lines;
    StatsRun run(lines);
    const MessageExportResult result =
        export_messages(scratch / "m.xlsx", messages, stats_options(), run);
    EXPECT_EQ(result.summary_line, "Сводка: 4 дн., 13 постов, 1320 просмотров");

    const ReadBook summary = read_book(scratch / "m.xlsx", 1);
    const std::vector<std::string> day_headers = {"День",      "Постов",  "Просмотров",
                                                  "Пересылок", "Реакций", "Комментариев"};
    EXPECT_EQ(summary.row_texts(1, 6), day_headers);
    EXPECT_EQ(summary.at(2, "День").value, "2024-03-05T00:00:00");
    EXPECT_EQ(summary.at(2, "День").format, "dd.mm.yyyy");
    EXPECT_EQ(summary.at(5, "День").value, "2024-03-08T00:00:00");
    const std::vector<std::vector<int>> rows = {
        {1, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {12, 1320, 12, 12, 24}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 5; ++c) {
            EXPECT_EQ(summary.at(r + 2, day_headers[c + 1]).value, rows[r][c])
                << "day " << r << " " << day_headers[c + 1];
        }
    }
    EXPECT_EQ(summary.at(7, 1).value, "Лучшие посты по просмотрам");
    EXPECT_TRUE(summary.at(7, 1).bold);
    EXPECT_EQ(summary.row_texts(8, 6),
              (std::vector<std::string>{"id сообщения", "Дата", "Просмотры", "Реакции", "Ссылка",
                                        "Начало текста"}));
    // Ten of twelve: 120 views (ids 18, 15, 12, 9, newest first), then 110, ...
    const std::vector<int> top_ids = {18, 15, 12, 9, 19, 16, 13, 10, 20, 17};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(summary.at(9 + i, 1).value, top_ids[static_cast<std::size_t>(i)]) << i;
        EXPECT_EQ(summary.at(9 + i, 5).value,
                  "https://t.me/news/" + std::to_string(top_ids[static_cast<std::size_t>(i)]));
    }
    EXPECT_FALSE(summary.has(19, 1));

    const auto parts = read_workbook_parts(scratch / "m.xlsx");
    ASSERT_TRUE(parts.count("xl/charts/chart1.xml"));
    ASSERT_TRUE(parts.count("xl/charts/chart2.xml"));
    const std::string& posts_chart = parts.at("xl/charts/chart1.xml");
    EXPECT_NE(posts_chart.find("<c:barChart>"), std::string::npos);
    EXPECT_NE(posts_chart.find("Постов в день"), std::string::npos);
    EXPECT_NE(posts_chart.find("<c:f>'Сводка'!$A$2:$A$5</c:f>"), std::string::npos);
    EXPECT_NE(posts_chart.find("<c:f>'Сводка'!$B$2:$B$5</c:f>"), std::string::npos);
    const std::string& views_chart = parts.at("xl/charts/chart2.xml");
    EXPECT_NE(views_chart.find("<c:lineChart>"), std::string::npos);
    EXPECT_NE(views_chart.find("Просмотры по дням"), std::string::npos);
    EXPECT_NE(views_chart.find("<c:f>'Сводка'!$C$2:$C$5</c:f>"), std::string::npos);
    // The days on both axes as the table shows them, stated: LibreOffice Calc
    // does not take a format from the cells and showed serial numbers.
    for (const std::string* chart : {&posts_chart, &views_chart}) {
        const auto axis = chart->find("<c:catAx>");
        ASSERT_NE(axis, std::string::npos);
        EXPECT_EQ(chart->find("<c:numFmt formatCode=\"dd.mm.yyyy\" sourceLinked=\"0\"/>", axis),
                  chart->find("<c:numFmt", axis));
        EXPECT_NE(chart->find("<c:numFmt formatCode=\"dd.mm.yyyy\"", axis), std::string::npos);
    }
    // Two links of the top ten: a sheet's relationships name each once.
    EXPECT_NE(parts.at("xl/worksheets/_rels/sheet2.xml.rels").find("https://t.me/news/18"),
              std::string::npos);
}

// The summary at its longest: a day a post for 400 days, counts past 2^53,
// texts of 80 characters that escape to five times their bytes.
TEST(SummarySheet, StaysWithinTheRoomKeptForIt)
{
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    std::vector<Message> messages;
    for (std::int64_t i = 0; i < 400; ++i) {
        Message message = reached(post(most - i, march_5 - i * day), most - i, most, most,
                                  {{Reaction::Kind::emoji, "👍", 0, most}});
        message.message = std::string(80, '&');
        messages.push_back(std::move(message));
    }
    ScratchFolder scratch;
    std::vector<std::string> lines;
    StatsRun run(lines);
    export_messages(scratch / "m.xlsx", messages, stats_options(std::string(32, 'n')), run);
    const auto parts = read_workbook_parts(scratch / "m.xlsx");
    std::size_t written = parts.at("xl/worksheets/sheet2.xml").size() +
                          parts.at("xl/worksheets/_rels/sheet2.xml.rels").size();
    for (const auto& [name, part] : parts) {
        if (name.starts_with("xl/charts/") || name.starts_with("xl/drawings/")) {
            written += part.size();
        }
    }
    EXPECT_LE(static_cast<std::int64_t>(written), summary_room(400));
}

TEST(SummarySheet, TheStartOfATextIsItsFirst80CodePoints)
{
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "ж";
    }
    EXPECT_EQ(text_start(text, 80), text.substr(0, 160));
    EXPECT_EQ(text_start("коротко", 80), "коротко");
    EXPECT_EQ(text_start("😎😎😎", 2), "😎😎");
}

TEST(SummarySheet, NoMessageNoSummary)
{
    ScratchFolder scratch;
    std::vector<std::string> lines;
    StatsRun run(lines);
    const MessageExportResult result =
        export_messages(scratch / "m.xlsx", {}, stats_options(), run);
    EXPECT_FALSE(result.summary_line);
    EXPECT_EQ(read_workbook_cells(scratch / "m.xlsx").sheet_names,
              (std::vector<std::string>{"Сообщения"}));
}

TEST(SummarySheet, PostsDatedMoreThanACenturyApartAreRefusedBeforeAnyDownload)
{
    ScratchFolder scratch;
    std::vector<std::string> lines;
    StatsRun run(lines);
    const std::vector<Message> messages = {post(2, march_5), post(1, -2'000'000'000)};
    try {
        export_messages(scratch / "m.xlsx", messages, stats_options(), run);
        FAIL() << "no refusal";
    } catch (const std::runtime_error& refusal) {
        EXPECT_EQ(std::string(refusal.what()),
                  "Сводка не строится: сообщения охватывают 42937 дн. (с 16.08.1906 по "
                  "05.03.2024), а сводка вмещает не более 36525 дн.");
    }
    EXPECT_TRUE(lines.empty());
    EXPECT_FALSE(std::filesystem::exists(scratch / "m.xlsx"));
    // A century exactly is taken.
    const std::vector<Message> century = {post(2, march_5),
                                          post(1, march_5 - (max_summary_days - 1) * day)};
    EXPECT_TRUE(export_messages(scratch / "m.xlsx", century, stats_options(), run).summary_line);
}

}  // namespace
}  // namespace orvanta::testing
