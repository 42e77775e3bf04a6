#pragma once

// UTF-8 decoding and encoding, shared by the trimming rule, the session file
// check and the workbook's cell texts.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvanta {

// One step through UTF-8 text.
struct Utf8Step {
    char32_t value = 0;      // the code point; 0 when not valid
    std::size_t length = 0;  // bytes consumed; at least 1 for non-empty text
    bool valid = false;
};

// Decodes the sequence at the start of text: no overlong forms, no
// surrogates, nothing above U+10FFFF. A broken sequence is consumed up to
// its longest well-formed start (at least one byte), so a caller replacing
// it with U+FFFD replaces each broken sequence once. Empty text gives
// length 0.
Utf8Step decode_utf8(std::string_view text);

// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t code_point);

// Well-formed UTF-8 from end to end.
bool is_valid_utf8(std::string_view text);

}  // namespace orvanta
