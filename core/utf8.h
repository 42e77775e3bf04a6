#pragma once

// UTF-8 decoding and encoding, shared by the trimming rule, the session file
// check, the workbook's cell texts and loginkit's Windows console.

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

// The length of the well-formed sequence at the start of text (1 to 4), or
// 0 when it is broken or text is empty: the rules of decode_utf8 without the
// decoding, inline for the loops that look at every byte of a page or a cell.
inline std::size_t well_formed_utf8_length(std::string_view text)
{
    if (text.empty()) {
        return 0;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t available = text.size();
    const auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    const unsigned char lead = b[0];
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return available >= 2 && continuation(b[1]) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3 || !continuation(b[1]) || !continuation(b[2]) ||
            (lead == 0xE0 && b[1] < 0xA0) || (lead == 0xED && b[1] > 0x9F)) {
            return 0;
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4 || !continuation(b[1]) || !continuation(b[2]) || !continuation(b[3]) ||
            (lead == 0xF0 && b[1] < 0x90) || (lead == 0xF4 && b[1] > 0x8F)) {
            return 0;
        }
        return 4;
    }
    return 0;
}

// The length of text without a sequence cut off at its end: the start of a
// well-formed sequence whose last bytes have not come yet. Lets a writer
// hold those bytes back until the rest arrives; a broken sequence is not
// held back.
std::size_t utf8_complete_length(std::string_view text);

// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t code_point);

// Well-formed UTF-8 from end to end.
bool is_valid_utf8(std::string_view text);

}  // namespace orvanta
