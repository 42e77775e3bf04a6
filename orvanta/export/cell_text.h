#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

// The most characters a worksheet cell holds (UTF-16 units, as the
// spreadsheet programs count them).
inline constexpr std::size_t max_cell_chars = 32767;

// True when text can go to the workbook writer as it is.
bool is_plain_cell_text(std::string_view text);

// Makes any byte string storable in a cell without corrupting the workbook
// or silently losing it:
// - bytes that are not valid UTF-8 become U+FFFD, one per broken sequence;
// - NUL, U+FFFE and U+FFFF (which XML cannot carry) become U+FFFD;
// - an underscore that would read as an "_xHHHH_" escape is itself escaped,
//   so the text reads back as typed;
// - a text longer than a cell holds is cut and ends with a visible marker
//   that gives its full length.
// Control characters stay; the writer escapes them.
std::string to_cell_text(std::string_view text);

// Decodes the next code point of UTF-8 text at pos and moves pos past it; a
// broken sequence (its longest valid start, or one byte) gives U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Code points of UTF-8 text, each broken sequence counted once.
std::size_t code_point_count(std::string_view text);

}  // namespace orvanta
