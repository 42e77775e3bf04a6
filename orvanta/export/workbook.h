#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvanta {

// A point in time in UTC, written as a date-time cell without a zone.
struct DateTimeUtc {
    std::int64_t unix_seconds = 0;
    bool operator==(const DateTimeUtc&) const = default;
};

// Empty, whole number, text or date-time. An empty text is also written as
// an empty cell.
using Cell = std::variant<std::monostate, std::int64_t, std::string, DateTimeUtc>;

// Rows below the header that one worksheet holds.
inline constexpr std::size_t max_sheet_rows = 1048575;

// Named columns whose rows are made one at a time as they are written,
// never held as cells beside the records they come from. Each row is asked
// for twice, in order: once to measure the columns, once to write it.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual const std::vector<std::string>& headers() const = 0;
    virtual const std::string& sheet_name() const = 0;
    virtual std::size_t row_count() const = 0;
    // Puts row `index` into cells, one per column.
    virtual void fill_row(std::size_t index, std::span<Cell> cells) const = 0;
};

// Fails with a Russian description when rows exceed what one sheet holds.
void check_sheet_capacity(std::size_t rows);

// Writes the rows as a one-sheet workbook: a bold, frozen header row with a
// filter, then one row per record; no rows give an empty sheet. The file is
// made beside target and renamed over it only when complete. Throws
// std::runtime_error with the writer's description.
void write_workbook(const std::filesystem::path& target, const RowSource& rows);

}  // namespace orvanta
