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
    return std::holds_alternative<DateTimeUtc>(cell) ? date_width : 0;
}

// The rows of a row source, one at a time, through one scratch row.
class Rows {
public:
    explicit Rows(const RowSource& source)
        : source_(source), count_(source.row_count()), scratch_(source.headers().size())
    {
    }

    const std::vector<std::string>& headers() const { return source_.headers(); }
    const std::string& sheet_name() const { return source_.sheet_name(); }
    std::size_t count() const { return count_; }

    // Valid until the next call.
    std::span<const Cell> row(std::size_t index)
    {
        std::fill(scratch_.begin(), scratch_.end(), Cell());
        source_.fill_row(index, scratch_);
        return scratch_;
    }

private:
    const RowSource& source_;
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

Measure measure(Rows& rows)
{
    constexpr std::uint64_t zip64_limit = std::uint64_t{3} << 30;
    Measure result;
    for (const std::string& header : rows.headers()) {
        result.widths.push_back(static_cast<double>(code_point_count(header)) +
                                filter_button_width);
    }
    std::uint64_t estimate = 0;
    for (std::size_t r = 0; r < rows.count(); ++r) {
        const auto row = rows.row(r);
        for (std::size_t c = 0; c < row.size(); ++c) {
            result.widths[c] = std::max(result.widths[c], cell_width(row[c]) + 1);
            estimate += 80;
            if (const auto* text = std::get_if<std::string>(&row[c])) {
                estimate += 7 * text->size();
            }
        }
    }
    for (double& width : result.widths) {
        width = std::clamp(width, min_width, max_width);
    }
    result.zip64 = estimate > zip64_limit;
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

class SheetWriter {
public:
    SheetWriter(lxw_workbook* workbook, lxw_worksheet* sheet, std::filesystem::path file)
        : sheet_(sheet), file_(std::move(file))
    {
        bold_ = workbook_add_format(workbook);
        format_set_bold(bold_);
        whole_ = workbook_add_format(workbook);
        format_set_num_format(whole_, "0");
        date_ = workbook_add_format(workbook);
        format_set_num_format(date_, "yyyy-mm-dd hh:mm:ss");
    }

    void write(Rows& rows, const std::vector<double>& widths)
    {
        const auto last_column = static_cast<lxw_col_t>(widths.size() - 1);
        for (lxw_col_t c = 0; c <= last_column; ++c) {
            check(worksheet_set_column(sheet_, c, c, widths[c], nullptr));
        }
        for (lxw_col_t c = 0; c <= last_column; ++c) {
            write_text(0, c, rows.headers()[c], bold_);
        }
        for (std::size_t r = 0; r < rows.count(); ++r) {
            const auto row = rows.row(r);
            for (lxw_col_t c = 0; c <= last_column; ++c) {
                write_cell(static_cast<lxw_row_t>(r + 1), c, row[c]);
            }
        }
        worksheet_freeze_panes(sheet_, 1, 0);
        check(
            worksheet_autofilter(sheet_, 0, 0, static_cast<lxw_row_t>(rows.count()), last_column));
    }

private:
    void check(lxw_error error) const
    {
        if (error != LXW_NO_ERROR) {
            fail(error, file_);
        }
    }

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
                                             whole_));
            } else {
                write_text(row, column, std::to_string(*number), nullptr);
            }
        } else if (const auto* text = std::get_if<std::string>(&cell)) {
            write_text(row, column, *text, nullptr);
        } else if (const auto* date = std::get_if<DateTimeUtc>(&cell)) {
            check(worksheet_write_unixtime(sheet_, row, column, date->unix_seconds, date_));
        }
    }

    lxw_worksheet* sheet_;
    std::filesystem::path file_;
    lxw_format* bold_ = nullptr;
    lxw_format* whole_ = nullptr;
    lxw_format* date_ = nullptr;
};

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
    options.constant_memory = LXW_TRUE;
    options.tmpdir = temp_folder.data();
    options.use_zip64 = measured.zip64 ? LXW_TRUE : LXW_FALSE;
    const std::string name = narrow_library_path(file);
    std::unique_ptr<lxw_workbook, WorkbookFree> workbook(workbook_new_opt(name.c_str(), &options));
    if (!workbook) {
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED, target);
    }
    lxw_worksheet* sheet = workbook_add_worksheet(workbook.get(), rows.sheet_name().c_str());
    if (!sheet) {
        fail(LXW_ERROR_MEMORY_MALLOC_FAILED, target);
    }
    if (rows.count() > 0) {
        SheetWriter(workbook.get(), sheet, target).write(rows, measured.widths);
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

void write_rows(const std::filesystem::path& target, Rows& rows)
{
    check_sheet_capacity(rows.count());
    // The workbook library prints widths, margins and date cells with the C
    // library: under a locale with a decimal comma they would come out as
    // "15,7" and the file would be broken.
    const CNumbersOnThisThread numbers_in_c;
    const std::filesystem::path temporary = temporary_path_beside(target);
    try {
        const PartsFolder parts(temporary);
        write_to(temporary, target, rows, parts.path());
        verify_written_workbook(temporary);
        replace_file(temporary, target);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace

void write_workbook(const std::filesystem::path& target, const RowSource& source)
{
    Rows rows(source);
    write_rows(target, rows);
}

}  // namespace orvanta
