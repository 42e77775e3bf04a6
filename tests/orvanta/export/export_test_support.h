#pragma once

// Helpers of the export tests: a MediaSource that fails on demand, and a
// workbook read back by an independent reader (openpyxl, on Linux:
// openpyxl_reader.cpp). Scratch folders and file helpers come from
// tests/support.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "orvanta/telegram/telegram_records.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace orvanta::testing {

// Writes "file of message {id}" at the target, or throws for the ids told
// to fail; remembers every call in order.
class FakeMediaSource : public MediaSource {
public:
    void download_to(const Message& message, const std::filesystem::path& target) override;

    std::map<std::int64_t, std::string> failures;  // message id -> failure text
    std::set<std::int64_t> leave_nothing;          // report success, write nothing
    std::map<std::int64_t, std::chrono::milliseconds> delays;  // how long a download takes
    // Downloads run several at once: calls grows under the mutex.
    mutable std::mutex mutex;
    std::atomic<int> running{0};
    std::atomic<int> most_at_once{0};  // downloads under way at once, at the most
    std::vector<std::pair<std::int64_t, std::filesystem::path>> calls;
};

struct ReadCell {
    std::string type;  // s text, n number, d date-time, f formula, b logical
    nlohmann::json value;
    bool bold = false;
    std::string format;
};

// A workbook as openpyxl sees it.
struct ReadBook {
    std::vector<std::string> sheets;
    std::optional<std::string> freeze;
    std::optional<std::string> filter;
    std::map<std::string, double> widths;           // by column letter
    std::map<std::pair<int, int>, ReadCell> cells;  // (row, column), 1-based; present cells only

    const ReadCell& at(int row, int column) const;
    bool has(int row, int column) const { return cells.count({row, column}) != 0; }
    // The column whose header, in the first row, is header; throws when none is.
    int column(std::string_view header) const;
    // A cell found by its column's header.
    const ReadCell& at(int row, std::string_view header) const { return at(row, column(header)); }
    bool has(int row, std::string_view header) const { return has(row, column(header)); }
    int row_count() const;  // the last row that holds a cell
    std::vector<std::string> row_texts(int row, int columns) const;
};

// Throws std::runtime_error when the reader fails or finds the package unsound.
// sheet: 0 the first.
ReadBook read_book(const std::filesystem::path& file, std::size_t sheet = 0);

}  // namespace orvanta::testing
