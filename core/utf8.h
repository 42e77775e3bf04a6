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

namespace utf8_detail {

inline bool in(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

}  // namespace utf8_detail

// Decodes the sequence at the start of text: no overlong forms, no
// surrogates, nothing above U+10FFFF. A broken sequence is consumed up to
// its longest well-formed start (at least one byte), so a caller replacing
// it with U+FFFD replaces each broken sequence once. Empty text gives
// length 0.
// Inline: the answer reader calls it for every non-ASCII character.
inline Utf8Step decode_utf8(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
    if (utf8_detail::in(lead, 0xC2, 0xDF)) {
        length = 2;
        value = lead & 0x1F;
    } else if (utf8_detail::in(lead, 0xE0, 0xEF)) {
        length = 3;
        value = lead & 0x0F;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        second_high = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (utf8_detail::in(lead, 0xF0, 0xF4)) {
        length = 4;
        value = lead & 0x07;
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF;  // nothing above U+10FFFF
    } else {
        return {0, 1, false};
    }
    for (std::size_t k = 1; k < length; ++k) {
        const bool ok =
            k < text.size() && (k == 1 ? utf8_detail::in(byte(k), second_low, second_high)
                                       : utf8_detail::in(byte(k), 0x80, 0xBF));
        if (!ok) {
            return {0, k, false};
        }
        value = (value << 6) | (byte(k) & 0x3F);
    }
    return {value, length, true};
}

// Appends the UTF-8 bytes of one code point.
void append_utf8(std::string& out, char32_t code_point);

// Well-formed UTF-8 from end to end.
bool is_valid_utf8(std::string_view text);

}  // namespace orvanta
