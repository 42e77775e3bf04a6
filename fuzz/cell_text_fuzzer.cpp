// Any bytes as a cell's text: the result is valid UTF-8 that a cell holds
// as it is, text that already fits is left alone, and trimming and the
// UTF-8 rules agree with each other.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text_rules.h"
#include "fuzz/fuzz_support.h"
#include "orvanta/export/cell_text.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string cell = to_cell_text(text);
    fuzz::require(is_valid_utf8(cell), "a cell's text is valid UTF-8");
    fuzz::require(is_plain_cell_text(cell), "a cell's text is stored as it is");
    if (is_plain_cell_text(text)) {
        fuzz::require(cell == text, "text that fits stays unchanged");
    }
    fuzz::require(to_cell_text(cell) == cell, "repairing twice changes nothing more");

    std::size_t units = 0;
    for (std::size_t pos = 0; pos < cell.size();) {
        units += next_code_point(cell, pos) > 0xFFFF ? 2 : 1;
    }
    fuzz::require(units <= max_cell_chars, "a cell's text fits a cell");

    const std::string trimmed = trim(text);
    fuzz::require(text.find(trimmed) != std::string_view::npos, "trimming only removes");
    fuzz::require(trim(trimmed) == trimmed, "trimming twice changes nothing more");
    if (is_valid_utf8(text)) {
        fuzz::require(is_valid_utf8(trimmed), "trimming keeps UTF-8 whole");
    }
    return 0;
}
