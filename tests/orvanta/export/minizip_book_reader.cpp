// The workbook reader of the export tests where openpyxl is not at hand
// (Windows): the sheets and the cells' values, read back through minizip by
// workbook_cells. Column widths, the frozen pane, the filter and the fonts
// are left empty; the tests that check them run on Linux.

#include <charconv>
#include <stdexcept>

#include "orvanta/export/export_test_support.h"
#include "orvanta/export/workbook_cells.h"

namespace orvanta::testing {
namespace {

// "BC12" as (12, 55).
std::pair<int, int> position_of(const std::string& reference)
{
    int column = 0;
    std::size_t at = 0;
    while (at < reference.size() && reference[at] >= 'A' && reference[at] <= 'Z') {
        column = column * 26 + (reference[at] - 'A' + 1);
        ++at;
    }
    int row = 0;
    const char* end = reference.data() + reference.size();
    const auto [stop, error] = std::from_chars(reference.data() + at, end, row);
    if (column == 0 || at == reference.size() || error != std::errc() || stop != end) {
        throw std::runtime_error("not a cell reference: " + reference);
    }
    return {row, column};
}

ReadCell read_cell(const WorkbookCell& cell)
{
    ReadCell read;
    if (cell.type == "n") {
        read.type = "n";
        const char* end = cell.value.data() + cell.value.size();
        std::int64_t whole = 0;
        if (const auto [stop, error] = std::from_chars(cell.value.data(), end, whole);
            error == std::errc() && stop == end) {
            read.value = whole;
        } else {
            double number = 0;
            const auto [stop_d, error_d] = std::from_chars(cell.value.data(), end, number);
            if (error_d != std::errc() || stop_d != end) {
                throw std::runtime_error("not a number in " + cell.reference + ": " + cell.value);
            }
            read.value = number;
        }
    } else if (cell.type == "b") {
        read.type = "b";
        read.value = cell.value == "1";
    } else {
        read.type = "s";
        read.value = cell.value;
    }
    return read;
}

}  // namespace

ReadBook read_book(const std::filesystem::path& file, std::size_t sheet)
{
    // Sheets count from 0 here, as openpyxl counts them, and from 1 in the package.
    const WorkbookCells cells = read_workbook_cells(file, sheet + 1);
    ReadBook book;
    book.sheets = cells.sheet_names;
    for (const WorkbookCell& cell : cells.cells) {
        book.cells[position_of(cell.reference)] = read_cell(cell);
    }
    return book;
}

}  // namespace orvanta::testing
