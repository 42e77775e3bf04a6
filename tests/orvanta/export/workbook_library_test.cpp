// libxlsxwriter as this build compiles it (cmake/xlsxwriter.cmake): its
// number cells, string cells, cell names and attributes are put as text where
// the pinned library formatted them with printf. Each test writes through the
// library and holds the sheet's XML to what printf itself gives for the same
// values, so a shortcut that writes one byte differently fails here.

#include <gtest/gtest.h>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/numeric_locale.h"
#include "orvanta/export/library_printf.h"
#include "orvanta/export/workbook_cells.h"
#include "support/scratch_folder.h"

namespace orvanta {
namespace {

using namespace std::string_literals;
using testing::read_workbook_parts;
using testing::ScratchFolder;

// What the pinned library's fprintf wrote for each value of a number cell,
// from the C runtime the library prints with; file is a scratch file.
std::vector<std::string> printf_numbers(const std::vector<double>& values,
                                        const std::filesystem::path& file)
{
    std::string text(values.size() * 32 + 1, '\0');
    const long read = library_printf_numbers(values.data(), values.size(), file.string().c_str(),
                                             text.data(), text.size());
    if (read < 0) {
        throw std::runtime_error("cannot print into " + file.string());
    }
    text.resize(static_cast<std::size_t>(read));
    std::vector<std::string> lines;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = text.find('\n', from);
        lines.push_back(text.substr(from, end - from));
        from = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::string printf_row(std::uint32_t row)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", row);
    return text;
}

struct BookDeleter {
    void operator()(lxw_workbook* book) const { lxw_workbook_free(book); }
};

// A workbook of one sheet written the way the export writes its rows: in
// constant-memory mode, each row in turn.
class Book {
public:
    explicit Book(const std::filesystem::path& file)
        : file_(file), scratch_(file.parent_path().string())
    {
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = scratch_.data();
        book_.reset(workbook_new_opt(file_.string().c_str(), &options));
        if (!book_) {
            throw std::runtime_error("cannot start " + file_.string());
        }
        sheet_ = workbook_add_worksheet(book_.get(), nullptr);
        style_ = workbook_add_format(book_.get());
        format_set_num_format(style_, "0");
    }

    lxw_worksheet* sheet() const { return sheet_; }
    lxw_format* style() const { return style_; }

    // The sheet's XML once the workbook is closed.
    std::string close()
    {
        EXPECT_EQ(workbook_close(book_.release()), LXW_NO_ERROR);
        return read_workbook_parts(file_).at("xl/worksheets/sheet1.xml");
    }

private:
    std::filesystem::path file_;
    std::string scratch_;  // the library's own scratch files go beside the workbook
    std::unique_ptr<lxw_workbook, BookDeleter> book_;
    lxw_worksheet* sheet_ = nullptr;
    lxw_format* style_ = nullptr;
};

// The sheet's rows as written, from the first <row to </sheetData>.
std::string sheet_rows(const std::string& sheet)
{
    const auto from = sheet.find("<row ");
    const auto to = sheet.find("</sheetData>");
    if (from == std::string::npos || to == std::string::npos) {
        return {};
    }
    return sheet.substr(from, to - from);
}

// Values over every edge of a number cell: signs and zero, the integers
// around 2^31, 2^32 and 2^53 (past it doubles step by two), the powers of ten
// where %.16G turns to an exponent (1e16: "1E+16"), fractions, dates as the
// export writes them, the extremes of a double and what is no number.
std::vector<double> edge_numbers()
{
    const double two_53 = 9007199254740992.0;
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1,
                                  -1,
                                  9,
                                  10,
                                  -10,
                                  99,
                                  100,
                                  2147483647.0,
                                  2147483648.0,
                                  -2147483648.0,
                                  4294967295.0,
                                  4294967296.0,
                                  two_53 - 1,
                                  two_53,
                                  two_53 + 2,
                                  -two_53,
                                  -(two_53 + 2),
                                  999999999999999.0,
                                  1e15,
                                  1e15 + 1,
                                  -1e15,
                                  9999999999999998.0,
                                  -9999999999999998.0,
                                  1e16,
                                  -1e16,
                                  1e16 + 2,
                                  1e17,
                                  -1e17,
                                  1e20,
                                  9.2233720368547758e18,
                                  1.8446744073709552e19,
                                  0.5,
                                  -0.5,
                                  0.1,
                                  1.0 / 3,
                                  2.5,
                                  123.456,
                                  1e-5,
                                  -1e-5,
                                  1e-300,
                                  std::numeric_limits<double>::denorm_min(),
                                  std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(),
                                  -std::numeric_limits<double>::max(),
                                  std::nextafter(1e16, 0.0),
                                  std::nextafter(-1e16, 0.0),
                                  std::nextafter(1.0, 2.0),
                                  std::nextafter(1.0, 0.0),
                                  45292.0,                         // 2024-01-01 as a day
                                  45292.0 + 43199.0 / 86400.0,     // and 11:59:59 that day
                                  25569.0 + 1709251200.0 / 86400,  // 2024-03-01 00:00:00 UTC
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    // Every power of ten up to 1e22 and the integers beside it, both signs.
    double power = 1;
    for (int exponent = 0; exponent <= 22; ++exponent, power *= 10) {
        for (const double near : {power - 1, power, power + 1}) {
            values.push_back(near);
            values.push_back(-near);
        }
    }
    // And spread values from a fixed sequence: whole numbers of every size
    // up to 2^63, and arbitrary doubles made of the same bits.
    std::uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 2000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int bits = 1 + i % 63;
        const auto whole = static_cast<std::int64_t>(state >> (64 - bits));
        values.push_back(static_cast<double>(i % 2 == 0 ? whole : -whole));
        double any = 0;
        static_assert(sizeof any == sizeof state);
        std::memcpy(&any, &state, sizeof any);
        values.push_back(any);
    }
    return values;
}

TEST(LibraryNumbers, EveryNumberCellHoldsWhatPrintfWritesForItWithAndWithoutAStyle)
{
    // The export keeps its writing thread's numbers in the C locale; so does
    // this test, for the library and for the expected texts alike.
    const CNumbersOnThisThread c_numbers;
    const std::vector<double> values = edge_numbers();
    ScratchFolder scratch;
    const std::vector<std::string> printed = printf_numbers(values, scratch / "printed.txt");
    ASSERT_EQ(printed.size(), values.size());
    Book book(scratch / "numbers.xlsx");
    std::string expected;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto row = static_cast<lxw_row_t>(i);
        ASSERT_EQ(worksheet_write_number(book.sheet(), row, 0, values[i], nullptr), LXW_NO_ERROR);
        ASSERT_EQ(worksheet_write_number(book.sheet(), row, 1, values[i], book.style()),
                  LXW_NO_ERROR);
        const std::string name = printf_row(row + 1);
        const std::string& value = printed[i];
        expected += "<row r=\"" + name + "\">";
        expected += "<c r=\"A" + name + "\"><v>" + value + "</v></c>";
        expected += "<c r=\"B" + name + "\" s=\"1\"><v>" + value + "</v></c>";
        expected += "</row>";
    }
    const std::string written = sheet_rows(book.close());
    EXPECT_EQ(written.size(), expected.size());
    for (std::size_t at = 0; at < std::min(written.size(), expected.size()); ++at) {
        if (written[at] != expected[at]) {
            ADD_FAILURE() << "first difference at " << at << ": written "
                          << written.substr(at > 60 ? at - 60 : 0, 160) << "\nexpected "
                          << expected.substr(at > 60 ? at - 60 : 0, 160);
            break;
        }
    }
}

// The texts printf gives at the edges themselves, so the comparison above
// cannot pass by printf and the library agreeing on something else: whole
// numbers below 1e16 as their digits, -0 with its sign, 1e16 with an exponent
// (how many digits the exponent has is the C runtime's own).
TEST(LibraryNumbers, PrintfWritesTheEdgesAsASpreadsheetReadsThem)
{
    const CNumbersOnThisThread c_numbers;
    const std::vector<std::pair<double, std::string>> cases = {
        {0.0, "0"},
        {-0.0, "-0"},
        {-1, "-1"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9007199254740994"},
        {1e15, "1000000000000000"},
        {9999999999999998.0, "9999999999999998"},
        {-9999999999999998.0, "-9999999999999998"},
        {0.5, "0.5"},
        {1.0 / 3, "0.3333333333333333"},
        {45292.0 + 43199.0 / 86400.0, "45292.49998842592"}};
    std::vector<double> values;
    for (const auto& c : cases) {
        values.push_back(c.first);
    }
    values.push_back(1e16);
    values.push_back(-1e17);
    ScratchFolder scratch;
    const std::vector<std::string> printed = printf_numbers(values, scratch / "printed.txt");
    ASSERT_EQ(printed.size(), values.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(printed[i], cases[i].second) << i;
    }
    EXPECT_EQ(printed[cases.size()].rfind("1E+", 0), 0u) << printed[cases.size()];
    EXPECT_EQ(printed[cases.size() + 1].rfind("-1E+", 0), 0u) << printed[cases.size() + 1];
}

// Every row a sheet can have, by the utility the cells name themselves with,
// beside printf's "%d" of the row's number; the numbers past the last row go
// the way they went.
TEST(LibraryCellNames, EveryRowOfASheetIsNamedAsPrintfNamesIt)
{
    char name[LXW_MAX_CELL_NAME_LENGTH];
    char expected[LXW_MAX_CELL_NAME_LENGTH + 16];
    std::size_t different = 0;
    for (lxw_row_t row = 0; row <= LXW_ROW_MAX + 10; ++row) {
        const lxw_col_t column = static_cast<lxw_col_t>(row % LXW_COL_MAX);
        lxw_rowcol_to_cell(name, row, column);
        char column_name[LXW_MAX_COL_NAME_LENGTH];
        lxw_col_to_name(column_name, column, 0);
        std::snprintf(expected, sizeof expected, "%s%u", column_name, row + 1);
        if (std::string(name) != expected && different++ < 5) {
            ADD_FAILURE() << "row " << row << ": " << name << " against " << expected;
        }
    }
    EXPECT_EQ(different, 0u);
    for (const lxw_row_t row :
         {lxw_row_t{2147483646}, lxw_row_t{4294967294u}, lxw_row_t{4294967295u}}) {
        lxw_rowcol_to_cell(name, row, 0);
        std::snprintf(expected, sizeof expected, "A%d", static_cast<int>(row + 1));
        expected[LXW_MAX_ROW_NAME_LENGTH] = '\0';  // the library's buffer for the row
        EXPECT_EQ(std::string(name), expected) << row;
    }
}

// String cells as the pinned library's fprintf wrote them: with and without a
// style, kept whitespace marked, control characters and XML escaped (each
// alone and together), tab and line feed kept.
TEST(LibraryStrings, EveryStringCellIsWrittenAsBefore)
{
    std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "<t>plain</t>"},
        {" leading", "<t xml:space=\"preserve\"> leading</t>"},
        {"trailing\t", "<t xml:space=\"preserve\">trailing\t</t>"},
        {"a & b < c > d \"e\"", "<t>a &amp; b &lt; c &gt; d \"e\"</t>"},
        {"bell\x01 and\rreturn", "<t>bell_x0001_ and_x000D_return</t>"},
        {"\x1F<", "<t>_x001F_&lt;</t>"},
        {"Привет, мир 👍", "<t>Привет, мир 👍</t>"},
        {"x", "<t>x</t>"}};
    // Each character either escape changes, alone in a text: every one below
    // 0x20 but tab and line feed as _xHHHH_, and the three XML escapes.
    for (char c = 1; c < 0x20; ++c) {
        char escaped[16];
        std::snprintf(escaped, sizeof escaped, "_x%04X_", static_cast<unsigned>(c));
        const bool kept = c == '\t' || c == '\n';
        cases.push_back({"a"s + c + "b", "<t>a" + (kept ? std::string(1, c) : escaped) + "b</t>"});
    }
    cases.push_back({"a&b", "<t>a&amp;b</t>"});
    cases.push_back({"a<b", "<t>a&lt;b</t>"});
    cases.push_back({"a>b", "<t>a&gt;b</t>"});
    ScratchFolder scratch;
    Book book(scratch / "strings.xlsx");
    std::string expected;
    lxw_row_t row = 0;
    for (const auto& [text, written] : cases) {
        ASSERT_EQ(worksheet_write_string(book.sheet(), row, 0, text.c_str(), nullptr),
                  LXW_NO_ERROR);
        ASSERT_EQ(worksheet_write_string(book.sheet(), row, 1, text.c_str(), book.style()),
                  LXW_NO_ERROR);
        const std::string name = printf_row(row + 1);
        expected += "<row r=\"" + name + "\">";
        expected += "<c r=\"A" + name + "\" t=\"inlineStr\"><is>" + written + "</is></c>";
        expected += "<c r=\"B" + name + "\" s=\"1\" t=\"inlineStr\"><is>" + written + "</is></c>";
        expected += "</row>";
        ++row;
    }
    EXPECT_EQ(sheet_rows(book.close()), expected);
}

// A link's tag in the sheet and its relationship: attributes put whole, one
// of the longest address Excel takes (2,079 characters) among them, an
// address with characters an attribute escapes, one with characters the
// library escapes in an address (as %XX), and one of fewer characters
// but more bytes than an attribute holds, which the library has always cut
// at 2,079 bytes in the relationship.
TEST(LibraryAttributes, LinksKeepTheirTagsAndRelationshipsWhateverTheirLength)
{
    ScratchFolder scratch;
    const std::filesystem::path file = scratch / "links.xlsx";
    const std::string prefix = "https://t.me/";
    const std::string longest = prefix + std::string(2079 - prefix.size(), 'a');
    std::string cyrillic = prefix;
    for (int i = 0; i < 1100; ++i) {
        cyrillic += "ж";
    }
    {
        Book book(file);
        ASSERT_EQ(worksheet_write_url(book.sheet(), 0, 0, "https://t.me/news/1", nullptr),
                  LXW_NO_ERROR);
        ASSERT_EQ(worksheet_write_url(book.sheet(), 1, 0, longest.c_str(), nullptr), LXW_NO_ERROR);
        ASSERT_EQ(worksheet_write_url(book.sheet(), 2, 0, "https://t.me/s?a=1&b=2", nullptr),
                  LXW_NO_ERROR);
        ASSERT_EQ(worksheet_write_url(book.sheet(), 3, 0, cyrillic.c_str(), nullptr), LXW_NO_ERROR);
        ASSERT_EQ(worksheet_write_url(book.sheet(), 4, 0, "https://t.me/a b{c}", nullptr),
                  LXW_NO_ERROR);
        book.close();
    }
    const auto parts = read_workbook_parts(file);
    const std::string& sheet = parts.at("xl/worksheets/sheet1.xml");
    EXPECT_NE(sheet.find("<hyperlinks><hyperlink ref=\"A1\" r:id=\"rId1\"/>"
                         "<hyperlink ref=\"A2\" r:id=\"rId2\"/>"
                         "<hyperlink ref=\"A3\" r:id=\"rId3\"/>"
                         "<hyperlink ref=\"A4\" r:id=\"rId4\"/>"
                         "<hyperlink ref=\"A5\" r:id=\"rId5\"/></hyperlinks>"),
              std::string::npos)
        << sheet.substr(std::min(sheet.find("<hyperlinks>"), sheet.size()), 300);
    const std::string type =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";
    const auto relationship = [&](int id, const std::string& target) {
        return "<Relationship Id=\"rId" + std::to_string(id) + "\" Type=\"" + type +
               "\" Target=\"" + target + "\" TargetMode=\"External\"/>";
    };
    EXPECT_EQ(parts.at("xl/worksheets/_rels/sheet1.xml.rels"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<Relationships "
              "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
                  relationship(1, "https://t.me/news/1") + relationship(2, longest) +
                  relationship(3, "https://t.me/s?a=1&amp;b=2") +
                  relationship(4, cyrillic.substr(0, 2079)) +
                  relationship(5, "https://t.me/a%20b%7bc%7d") + "</Relationships>");
}

}  // namespace
}  // namespace orvanta
