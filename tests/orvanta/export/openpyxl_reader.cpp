// The workbook reader of the export tests: openpyxl, run as a child
// process through the shell, so Linux alone.
#include <stdlib.h>

#include <cstdio>
#include <stdexcept>

#include "orvanta/export/export_test_support.h"

namespace orvanta::testing {

namespace {

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return out + "'";
}

std::optional<std::string> optional_text(const nlohmann::json& value)
{
    return value.is_null() ? std::nullopt : std::optional<std::string>(value.get<std::string>());
}

}  // namespace

ReadBook read_book(const std::filesystem::path& file, std::size_t sheet)
{
    const std::string command =
        quoted(ORVANTA_PYTHON) + " " +
        quoted(std::string(ORVANTA_TEST_SOURCE_DIR) + "/orvanta/export/read_workbook.py") + " " +
        quoted(file.string()) + " " + std::to_string(sheet);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot start the workbook reader");
    }
    std::string output;
    char buffer[65536];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, got);
    }
    if (::pclose(pipe) != 0) {
        throw std::runtime_error("the workbook reader failed on " + file.string() + ": " + output);
    }
    const nlohmann::json json = nlohmann::json::parse(output);
    ReadBook book;
    book.sheets = json.at("sheets").get<std::vector<std::string>>();
    book.freeze = optional_text(json.at("freeze"));
    book.filter = optional_text(json.at("filter"));
    for (const auto& [letter, width] : json.at("widths").items()) {
        book.widths[letter] = width.get<double>();
    }
    for (const auto& cell : json.at("cells")) {
        book.cells[{cell.at("row").get<int>(), cell.at("column").get<int>()}] =
            ReadCell{cell.at("type").get<std::string>(), cell.at("value"),
                     cell.at("bold").get<bool>(), cell.at("format").get<std::string>()};
    }
    return book;
}

}  // namespace orvanta::testing
