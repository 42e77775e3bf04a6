#include "orvanta/export/workbook.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/atomic_file.h"
#include "core/file_failure.h"
#include "core/numeric_locale.h"
#include "core/path_text.h"
#include "orvanta/export/cell_text.h"
#include "orvanta/export/workbook_readback.h"

namespace orvanta {
namespace {

// Larger whole numbers would not survive the spreadsheet's doubles; they go
// in as text so no digit changes.
constexpr std::int64_t max_exact_number = std::int64_t{1} << 53;

constexpr double min_width = 8;
constexpr double max_width = 60;
constexpr double filter_button_width = 3;
constexpr double date_width = 19;
constexpr double day_width = 10;

bool exact_number(std::int64_t value)
{
    return value >= -max_exact_number && value <= max_exact_number;
}

// Characters of a whole number as written: its digits and a minus sign.
double digit_count(std::int64_t number)
{
    double count = number < 0 ? 2 : 1;
    for (std::uint64_t rest = number < 0 ? 0 - static_cast<std::uint64_t>(number)
                                         : static_cast<std::uint64_t>(number);
         rest >= 10; rest /= 10) {
        ++count;
    }
    return count;
}

double cell_width(const Cell& cell)
{
    if (const auto* number = std::get_if<std::int64_t>(&cell)) {
        return digit_count(*number);
    }
    if (const auto* text = std::get_if<std::string>(&cell)) {
        // A character takes at most four bytes: a text this long is wider than
        // any column gets, and its characters need no counting.
        if (static_cast<double>(text->size()) >= 4 * max_width) {
            return max_width;
        }
        return static_cast<double>(code_point_count(*text));
    }
    if (const auto* link = std::get_if<Hyperlink>(&cell)) {
        return static_cast<double>(code_point_count(link->url));
    }
    if (std::holds_alternative<CalendarDay>(cell)) {
        return day_width;
    }
    return std::holds_alternative<DateTimeUtc>(cell) ? date_width : 0;
}

// The rows of a table, one at a time, through one scratch row.
class Rows {
public:
    explicit Rows(const TableSource& source)
        : source_(source), count_(source.row_count()), scratch_(source.headers().size())
    {
    }

    const std::vector<std::string>& headers() const { return source_.headers(); }
    std::size_t count() const { return count_; }

    // Valid until the next call.
    std::span<const Cell> row(std::size_t index)
    {
        std::fill(scratch_.begin(), scratch_.end(), Cell());
        source_.fill_row(index, scratch_);
        return scratch_;
    }

private:
    const TableSource& source_;
    std::size_t count_;
    std::vector<Cell> scratch_;
};

// What the writer must know before the first row: each column's width, and
// whether the zip container needs its 64-bit form (once a part may pass
// 4 GB; every byte of text may grow sevenfold when escaped).
struct Measure {
    std::vector<double> widths;
    bool zip64 = false;
};

// Widens the columns for a table's headers and rows; the bytes its rows may
// take, every text escaped at the most.
std::uint64_t widen(Rows& rows, std::vector<double>& widths)
{
    if (widths.size() < rows.headers().size()) {
        widths.resize(rows.headers().size(), 0);
    }
    for (std::size_t c = 0; c < rows.headers().size(); ++c) {
        widths[c] = std::max(widths[c], static_cast<double>(code_point_count(rows.headers()[c])) +
                                            filter_button_width);
    }
    std::uint64_t estimate = 0;
    for (std::size_t r = 0; r < rows.count(); ++r) {
        const auto row = rows.row(r);
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], cell_width(row[c]) + 1);
            estimate += 80;
            if (const auto* text = std::get_if<std::string>(&row[c])) {
                estimate += 7 * text->size();
            }
        }
    }
    return estimate;
}

void clamp_widths(std::vector<double>& widths)
{
    for (double& width : widths) {
        width = std::clamp(width, min_width, max_width);
    }
}

constexpr std::uint64_t zip64_limit = std::uint64_t{3} << 30;

Measure measure(Rows& rows)
{
    Measure result;
    result.zip64 = widen(rows, result.widths) > zip64_limit;
    clamp_widths(result.widths);
    return result;
}

// Errors for which the writer leaves the system's reason in errno: files it
// could not create, read or write.
bool left_in_errno(lxw_error error)
{
    switch (error) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return true;
    default:
        return false;
    }
}

// The file system's reason in Russian when the writer left one, else the
// writer's own text. file is the workbook its user knows, not the
// temporary that was being written.
[[noreturn]] void fail(lxw_error error, const std::filesystem::path& file, int system_error = 0)
{
    if (system_error != 0) {
        throw_file_failure("не удалось записать файл " + quoted(file), errno_code(system_error));
    }
    throw std::runtime_error(std::string(lxw_strerror(error)) + ": " + path_text(file));
}

struct WorkbookFree {
    void operator()(lxw_workbook* workbook) const { lxw_workbook_free(workbook); }
};

// How date-time and day cells are shown, in the cells and on a chart's axis.
constexpr const char* date_time_number_format = "yyyy-mm-dd hh:mm:ss";
constexpr const char* day_number_format = "dd.mm.yyyy";

// The cell formats of a workbook, made once for all its sheets.
struct Formats {
    explicit Formats(lxw_workbook* workbook)
        : bold(workbook_add_format(workbook)),
          whole(workbook_add_format(workbook)),
          date(workbook_add_format(workbook)),
          day(workbook_add_format(workbook))
    {
        format_set_bold(bold);
        format_set_num_format(whole, "0");
        format_set_num_format(date, date_time_number_format);
        format_set_num_format(day, day_number_format);
    }
    lxw_format* bold;
    lxw_format* whole;
    lxw_format* date;
    lxw_format* day;
};

class SheetWriter {
public:
    SheetWriter(lxw_worksheet* sheet, const Formats& formats, std::filesystem::path file)
        : sheet_(sheet), formats_(formats), file_(std::move(file))
    {
    }

    void set_widths(const std::vector<double>& widths)
    {
        for (lxw_col_t c = 0; c < static_cast<lxw_col_t>(widths.size()); ++c) {
            check(worksheet_set_column(sheet_, c, c, widths[c], nullptr));
        }
    }

    // The header row at `top` and the rows under it; the next free row.
    lxw_row_t write_table(lxw_row_t top, Rows& rows)
    {
        const auto columns = static_cast<lxw_col_t>(rows.headers().size());
        for (lxw_col_t c = 0; c < columns; ++c) {
            write_text(top, c, rows.headers()[c], formats_.bold);
        }
        for (std::size_t r = 0; r < rows.count(); ++r) {
            const auto row = rows.row(r);
            for (lxw_col_t c = 0; c < columns; ++c) {
                write_cell(static_cast<lxw_row_t>(top + 1 + r), c, row[c]);
            }
        }
        return static_cast<lxw_row_t>(top + 1 + rows.count());
    }

    void write(Rows& rows, const std::vector<double>& widths)
    {
        set_widths(widths);
        write_table(0, rows);
        worksheet_freeze_panes(sheet_, 1, 0);
        check(worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(rows.count()),
                                   static_cast<lxw_col_t>(widths.size() - 1)));
    }

    void write_title(lxw_row_t row, const std::string& title)
    {
        write_text(row, 0, title, formats_.bold);
    }

    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR) {
            fail(error, file_);
        }
    }

private:
    // Always a string cell: never a formula, a link or a number, whatever
    // the text looks like.
    void write_text(lxw_row_t row, lxw_col_t column, const std::string& text, lxw_format* format)
    {
        if (text.empty()) {
            return;
        }
        if (is_plain_cell_text(text)) {
            check(worksheet_write_string(sheet_, row, column, text.c_str(), format));
        } else {
            check(worksheet_write_string(sheet_, row, column, to_cell_text(text).c_str(), format));
        }
    }

    void write_cell(lxw_row_t row, lxw_col_t column, const Cell& cell)
    {
        if (const auto* number = std::get_if<std::int64_t>(&cell)) {
            if (exact_number(*number)) {
                check(worksheet_write_number(sheet_, row, column, static_cast<double>(*number),
                                             formats_.whole));
            } else {
                write_text(row, column, std::to_string(*number), nullptr);
            }
        } else if (const auto* text = std::get_if<std::string>(&cell)) {
            write_text(row, column, *text, nullptr);
        } else if (const auto* date = std::get_if<DateTimeUtc>(&cell)) {
            check(worksheet_write_unixtime(sheet_, row, column, date->unix_seconds, formats_.date));
        } else if (const auto* day = std::get_if<CalendarDay>(&cell)) {
            lxw_datetime midnight{day->year, day->month, day->day, 0, 0, 0};
            check(worksheet_write_datetime(sheet_, row, column, &midnight, formats_.day));
        } else if (const auto* link = std::get_if<Hyperlink>(&cell)) {
            write_link(row, column, link->url);
        }
    }

    // A link while the sheet has room for one, else its text.
    void write_link(lxw_row_t row, lxw_col_t column, const std::string& url)
    {
        if (url.empty()) {
            return;
        }
        if (links_ < max_sheet_links) {
            ++links_;
            check(worksheet_write_url(sheet_, row, column, url.c_str(), nullptr));
        } else {
            write_text(row, column, url, nullptr);
        }
    }

    lxw_worksheet* sheet_;
    const Formats& formats_;
    std::filesystem::path file_;
    std::size_t links_ = 0;
};

// Where a sheet's charts go: beside its first table, each under the one
// before. The writer's charts are 15 rows high at its default size.
constexpr lxw_row_t chart_rows = 16;

// The rows of a table's values on its sheet, first to last.
struct TableRows {
    lxw_row_t first = 0;
    lxw_row_t last = 0;
};

// The number format of a chart's category axis over cells like this one: the
// cells' own. Excel takes it from the cells by itself; LibreOffice Calc does
// not, and labelled the summary's days with their serial numbers. Null where
// a cell's value is its text.
const char* category_number_format(const Cell& category)
{
    if (std::holds_alternative<CalendarDay>(category)) {
        return day_number_format;
    }
    if (std::holds_alternative<DateTimeUtc>(category)) {
        return date_time_number_format;
    }
    return nullptr;
}

void add_chart(lxw_workbook* workbook, SheetWriter& writer, lxw_worksheet* sheet,
               const std::string& sheet_name, const SheetChart& wanted, TableRows values,
               const Cell& first_category, lxw_col_t beside, lxw_row_t at)
{
    lxw_chart* chart = workbook_add_chart(
        workbook, wanted.kind == SheetChart::Kind::column ? LXW_CHART_COLUMN : LXW_CHART_LINE);
    if (!chart) {
        writer.check(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    chart_title_set_name(chart, wanted.title.c_str());
    chart_legend_set_position(chart, LXW_CHART_LEGEND_NONE);
    if (const char* format = category_number_format(first_category)) {
        chart_axis_set_num_format(chart->x_axis, format);
    }
    lxw_chart_series* series = chart_add_series(chart, nullptr, nullptr);
    if (!series) {
        writer.check(LXW_ERROR_MEMORY_MALLOC_FAILED);
    }
    chart_series_set_categories(series, sheet_name.c_str(), values.first,
                                static_cast<lxw_col_t>(wanted.category_column), values.last,
                                static_cast<lxw_col_t>(wanted.category_column));
    chart_series_set_values(series, sheet_name.c_str(), values.first,
                            static_cast<lxw_col_t>(wanted.value_column), values.last,
                            static_cast<lxw_col_t>(wanted.value_column));
    writer.check(worksheet_insert_chart(sheet, at, beside, chart));
}

// A sheet of tables one under the other, charts over the first beside it.
void write_extra_sheet(lxw_workbook* workbook, const Formats& formats, const ExtraSheet& extra,
                       const std::filesystem::path& target)
{
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, extra.name.c_str());
    if (!sheet) {
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED, target);
    }
    std::vector<Rows> tables;
    tables.reserve(extra.tables.size());
    std::vector<double> widths;
    // Each table's title, header and rows, an empty row between two tables.
    std::size_t sheet_rows = 0;
    for (const SheetTable& table : extra.tables) {
        const Rows& rows = tables.emplace_back(*table.rows);
        sheet_rows += (sheet_rows > 0 ? 1 : 0) + (table.title.empty() ? 0 : 1) + 1 + rows.count();
    }
    check_sheet_capacity(sheet_rows > 0 ? sheet_rows - 1 : 0);
    for (Rows& rows : tables) {
        widen(rows, widths);
    }
    clamp_widths(widths);
    SheetWriter writer(sheet, formats, target);
    writer.set_widths(widths);
    lxw_row_t row = 0;
    TableRows first_values;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        if (t > 0) {
            ++row;  // an empty row between two tables
        }
        if (!extra.tables[t].title.empty()) {
            writer.write_title(row++, extra.tables[t].title);
        }
        const lxw_row_t header = row;
        row = writer.write_table(row, tables[t]);
        if (t == 0) {
            first_values = {static_cast<lxw_row_t>(header + 1), static_cast<lxw_row_t>(row - 1)};
        }
    }
    if (tables.empty() || tables.front().count() == 0) {
        return;
    }
    const auto beside = static_cast<lxw_col_t>(tables.front().headers().size() + 1);
    for (std::size_t c = 0; c < extra.charts.size(); ++c) {
        const Cell category = tables.front().row(0)[extra.charts[c].category_column];
        add_chart(workbook, writer, sheet, extra.name, extra.charts[c], first_values, category,
                  beside, static_cast<lxw_row_t>(first_values.first + c * chart_rows));
    }
}

// The writer's own scratch files, in a folder beside the workbook named
// after its temporary file; removed when the write ends. A write killed
// half-way leaves nothing under a name the user could take for theirs.
class PartsFolder {
public:
    explicit PartsFolder(const std::filesystem::path& temporary_workbook)
        : path_(std::filesystem::path(temporary_workbook) += ".parts")
    {
        std::error_code error;
        if (!std::filesystem::create_directory(path_, error)) {
            const std::string what = "не удалось создать временную папку " + quoted(path_);
            if (error) {
                throw_file_failure(what, error);
            }
            throw std::runtime_error(what + ": имя уже занято");
        }
    }
    PartsFolder(const PartsFolder&) = delete;
    PartsFolder& operator=(const PartsFolder&) = delete;
    ~PartsFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Writes the workbook into file; failures name target, the workbook's final
// name.
void write_to(const std::filesystem::path& file, const std::filesystem::path& target, Rows& rows,
              const std::string& sheet_name, const std::vector<ExtraSheet>& extra_sheets,
              const std::function<void()>& rows_handed_over,
              const std::filesystem::path& parts_folder)
{
    const Measure measured = measure(rows);
    // Rows go to the writer's own temporary files as they come instead of
    // being held a second time in memory. They live beside the workbook:
    // that folder is known to be writable, and no environment is consulted.
    // The writer takes narrow names only, which Windows would read in the
    // ANSI code page (a Cyrillic folder of a user would fail or be
    // misnamed): it gets a form of each path that is the same in any code
    // page.
    std::string temp_folder = narrow_library_path(parts_folder);
    lxw_workbook_options options{};
    // An empty sheet is written whole: in constant-memory mode libxlsxwriter
    // 1.1.4 never closes the sheet's scratch file when no cell was written,
    // and on Windows an open file keeps the parts folder from going away.
    options.constant_memory = rows.count() > 0 ? LXW_TRUE : LXW_FALSE;
    options.tmpdir = temp_folder.data();
    options.use_zip64 = measured.zip64 ? LXW_TRUE : LXW_FALSE;
    const std::string name = narrow_library_path(file);
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(workbook_new_opt(name.c_str(), &options));
    if (!workbook) {
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED, target);
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), sheet_name.c_str());
    if (!sheet) {
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED, target);
    }
    const Formats formats(workbook.get());
    if (rows.count() > 0) {
        SheetWriter(sheet, formats, target).write(rows, measured.widths);
    }
    for (const ExtraSheet& extra : extra_sheets) {
        write_extra_sheet(workbook.get(), formats, extra, target);
    }
    if (rows_handed_over) {
        rows_handed_over();
    }
    // workbook_close frees the workbook whatever it returns.
    errno = 0;
    const lxw_error error = workbook_close(workbook.release());
    const int system_error = errno;
    if (error != LXW_NO_ERROR) {
        fail(error, target, left_in_errno(error) ? system_error : 0);
    }
}

}  // namespace

void check_sheet_capacity(std::size_t rows)
{
    if (rows > max_sheet_rows) {
        throw std::runtime_error("Слишком много строк для одного листа книги: " +
                                 std::to_string(rows) + ", а лист вмещает не более " +
                                 std::to_string(max_sheet_rows) + " строк под заголовком");
    }
}

namespace {

void write_rows(const std::filesystem::path& target, Rows& rows, const std::string& sheet_name,
                const std::vector<ExtraSheet>& extra_sheets,
                const std::function<void()>& rows_handed_over)
{
    check_sheet_capacity(rows.count());
    // The workbook library prints widths, margins and date cells with the C
    // library: under a locale with a decimal comma they would come out as
    // "15,7" and the file would be broken.
    const CNumbersOnThisThread numbers_in_c;
    const std::filesystem::path temporary = temporary_path_beside(target);
    try {
        const PartsFolder parts(temporary);
        write_to(temporary, target, rows, sheet_name, extra_sheets, rows_handed_over,
                 parts.path());
        verify_written_workbook(temporary);
        replace_file(temporary, target);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace

void write_workbook(const std::filesystem::path& target, const RowSource& source,
                    const std::vector<ExtraSheet>& extra_sheets,
                    const std::function<void()>& rows_handed_over)
{
    Rows rows(source);
    write_rows(target, rows, source.sheet_name(), extra_sheets, rows_handed_over);
}

}  // namespace orvanta
