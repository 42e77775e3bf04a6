#pragma once

// A written workbook's cells read back from its file, independently of the
// writer: the zip through minizip, the sheet's XML by hand.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace orvanta::testing {

struct WorkbookCell {
    std::string reference;  // A1
    std::string type;       // "n" number (dates too), "inlineStr" or "s" text, "b", ...
    std::string style;      // the index of its format
    std::string value;      // the number as written, or the text unescaped
};

struct WorkbookCells {
    std::vector<std::string> sheet_names;
    std::vector<WorkbookCell> cells;  // of the first sheet, in the order written
};

// Throws std::runtime_error when the file is no sound workbook.
WorkbookCells read_workbook_cells(const std::filesystem::path& file);

// Every part of the package, inflated, by its name in the archive.
std::map<std::string, std::string> read_workbook_parts(const std::filesystem::path& file);

}  // namespace orvanta::testing
