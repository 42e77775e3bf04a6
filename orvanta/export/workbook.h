#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvanta/rules/local_days.h"

namespace orvanta {

// A point in time in UTC, written as a date-time cell without a zone.
struct DateTimeUtc {
    std::int64_t unix_seconds = 0;
    bool operator==(const DateTimeUtc&) const = default;
};

// A link that opens in the spreadsheet. Only the program builds one, from
// values it knows the form of (a post's address); a text that merely looks
// like a link stays text.
struct Hyperlink {
    std::string url;
    bool operator==(const Hyperlink&) const = default;
};

// Empty, whole number, text, date-time, a calendar day (shown as
// ДД.ММ.ГГГГ) or a link. An empty text is also written as an empty cell.
using Cell =
    std::variant<std::monostate, std::int64_t, std::string, DateTimeUtc, CalendarDay, Hyperlink>;

// Rows below the header that one worksheet holds.
inline constexpr std::size_t max_sheet_rows = 1048575;

// Links one sheet may hold in Excel. The writer library checks its count
// only after it adds one, so it would take one more: the writer counts
// them itself, and the links past this are written as their text.
inline constexpr std::size_t max_sheet_links = 65530;

// Named columns whose rows are made one at a time as they are written,
// never held as cells beside the records they come from. Each row is asked
// for twice, in order: once to measure the columns, once to write it.
class TableSource {
public:
    virtual ~TableSource() = default;
    virtual const std::vector<std::string>& headers() const = 0;
    virtual std::size_t row_count() const = 0;
    // Puts row `index` into cells, one per column.
    virtual void fill_row(std::size_t index, std::span<Cell> cells) const = 0;
};

// A table that is a whole sheet of its own.
class RowSource : public TableSource {
public:
    virtual const std::string& sheet_name() const = 0;
};

// A chart over two columns of a table on the same sheet: the categories of
// its one series and their values.
struct SheetChart {
    enum class Kind { column, line };
    Kind kind = Kind::column;
    std::string title;
    std::size_t category_column = 0;
    std::size_t value_column = 1;
};

// A table of a sheet that holds more than one, under its bold title (none
// when empty), with a bold header row.
struct SheetTable {
    std::string title;
    const TableSource* rows = nullptr;
};

// A sheet after the first: its tables one under the other, an empty row
// between them, and charts over the first table beside it, one under the
// other.
struct ExtraSheet {
    std::string name;
    std::vector<SheetTable> tables;
    std::vector<SheetChart> charts;
};

// Fails with a Russian description when rows exceed what one sheet holds.
void check_sheet_capacity(std::size_t rows);

// Writes the rows as the workbook's first sheet: a bold, frozen header row
// with a filter, then one row per record; no rows give an empty sheet. The
// extra sheets follow it. The file is made beside target and renamed over it
// only when complete. Throws std::runtime_error with the writer's
// description. rows_handed_over, when given, is called once every row and
// extra sheet is in the writer's hands and before it assembles the archive:
// the caller may free what the rows were made from then, so that it and the
// writer's own close (which holds every link of the workbook) never take
// memory at the same time. Nothing reads the row source after the call.
void write_workbook(const std::filesystem::path& target, const RowSource& rows,
                    const std::vector<ExtraSheet>& extra_sheets = {},
                    const std::function<void()>& rows_handed_over = {});

}  // namespace orvanta
