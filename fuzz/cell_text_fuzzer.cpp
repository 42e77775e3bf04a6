// Any bytes as a cell's text: the result is valid UTF-8 within a cell's
// size, and a spreadsheet reading it back (decoding its _xHHHH_ escapes)
// gets the text as typed, only broken bytes and characters XML cannot carry
// replaced, or a cut start of it with the note of its full length.
// Trimming and the UTF-8 rules agree with each other.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text_rules.h"
#include "fuzz/fuzz_support.h"
#include "orvanta/export/cell_text.h"

using namespace orvanta;

namespace {

constexpr char32_t replacement = 0xFFFD;

// The text with every broken sequence, NUL, U+FFFE and U+FFFF as U+FFFD.
std::u32string repaired(std::string_view text)
{
    std::u32string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_code_point(text, pos);
        out += (c == 0 || c == 0xFFFE || c == 0xFFFF) ? replacement : c;
    }
    return out;
}

int hex_value(char32_t c)
{
    if (c >= '0' && c <= '9') {
        return static_cast<int>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<int>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<int>(c - 'A' + 10);
    }
    return -1;
}

// What a spreadsheet shows for a stored text: each _xHHHH_ is one character.
std::u32string read_back(const std::u32string& stored)
{
    std::u32string out;
    for (std::size_t i = 0; i < stored.size();) {
        if (stored[i] == U'_' && i + 6 < stored.size() && stored[i + 1] == U'x' &&
            stored[i + 6] == U'_') {
            int value = 0;
            bool hex = true;
            for (std::size_t k = 2; k < 6 && hex; ++k) {
                const int digit = hex_value(stored[i + k]);
                hex = digit >= 0;
                value = value * 16 + digit;
            }
            if (hex) {
                out += static_cast<char32_t>(value);
                i += 7;
                continue;
            }
        }
        out += stored[i++];
    }
    return out;
}

std::size_t utf16_units(const std::u32string& text)
{
    std::size_t units = 0;
    for (const char32_t c : text) {
        units += c > 0xFFFF ? 2 : 1;
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const std::string cell = to_cell_text(text);
    fuzz::require(is_valid_utf8(cell), "a cell's text is valid UTF-8");
    if (is_plain_cell_text(text)) {
        fuzz::require(cell == text, "text that fits stays unchanged");
    }

    const std::u32string typed = repaired(text);
    std::u32string stored = repaired(cell);
    fuzz::require(stored.size() <= max_cell_chars, "the writer gets no more than a cell holds");
    const std::string marker =
        "… [текст обрезан, всего символов: " + std::to_string(typed.size()) + "]";
    const bool cut = cell.ends_with(marker);
    if (cut) {
        stored.resize(stored.size() - repaired(marker).size());
    }
    const std::u32string shown = read_back(stored);
    fuzz::require(utf16_units(shown) + (cut ? repaired(marker).size() : 0) <= max_cell_chars,
                  "a spreadsheet counts no more than a cell holds");
    if (cut) {
        fuzz::require(typed.starts_with(shown), "a cut text shows the start of what was typed");
    } else {
        fuzz::require(shown == typed, "a text reads back as typed");
    }

    const std::string trimmed = trim(text);
    fuzz::require(text.find(trimmed) != std::string_view::npos, "trimming only removes");
    fuzz::require(trim(trimmed) == trimmed, "trimming twice changes nothing more");
    if (is_valid_utf8(text)) {
        fuzz::require(is_valid_utf8(trimmed), "trimming keeps UTF-8 whole");
    }
    return 0;
}
