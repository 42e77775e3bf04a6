#include "core/utf8.h"

namespace orvanta {

namespace {

bool in(unsigned char byte, unsigned char low, unsigned char high)
{
    return byte >= low && byte <= high;
}

// What a lead byte promises: the sequence's length (0 for a byte that leads
// nothing), the range of its second byte and the value bits it carries.
struct Lead {
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    char32_t value = 0;
};

Lead lead_of(unsigned char lead)
{
    if (lead < 0x80) {
        return {1, 0x80, 0xBF, lead};
    }
    if (in(lead, 0xC2, 0xDF)) {
        return {2, 0x80, 0xBF, static_cast<char32_t>(lead & 0x1F)};
    }
    if (in(lead, 0xE0, 0xEF)) {
        return {3,
                static_cast<unsigned char>(lead == 0xE0 ? 0xA0 : 0x80),  // no overlong forms
                static_cast<unsigned char>(lead == 0xED ? 0x9F : 0xBF),  // no surrogates
                static_cast<char32_t>(lead & 0x0F)};
    }
    if (in(lead, 0xF0, 0xF4)) {
        return {4, static_cast<unsigned char>(lead == 0xF0 ? 0x90 : 0x80),
                static_cast<unsigned char>(lead == 0xF4 ? 0x8F : 0xBF),  // nothing above U+10FFFF
                static_cast<char32_t>(lead & 0x07)};
    }
    return {};
}

}  // namespace

Utf8Step decode_utf8(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const Lead lead = lead_of(byte(0));
    if (lead.length == 0) {
        return {0, 1, false};
    }
    char32_t value = lead.value;
    for (std::size_t k = 1; k < lead.length; ++k) {
        const bool ok = k < text.size() && (k == 1 ? in(byte(k), lead.second_low, lead.second_high)
                                                   : in(byte(k), 0x80, 0xBF));
        if (!ok) {
            return {0, k, false};
        }
        value = (value << 6) | (byte(k) & 0x3F);
    }
    return {value, lead.length, true};
}

std::size_t utf8_complete_length(std::string_view text)
{
    // A sequence is at most four bytes: its lead lies at most three back.
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
        const std::string_view tail = text.substr(text.size() - back);
        if ((static_cast<unsigned char>(tail[0]) & 0xC0) == 0x80) {
            continue;  // a continuation byte
        }
        // Cut off: a lead that wants more bytes than are left, all of them
        // well-formed so far.
        const std::size_t wanted = lead_of(static_cast<unsigned char>(tail[0])).length;
        const bool cut_off = wanted > back && decode_utf8(tail).length == back;
        return cut_off ? text.size() - back : text.size();
    }
    return text.size();
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool is_valid_utf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = well_formed_utf8_length(text);
        if (length == 0) {
            return false;
        }
        text.remove_prefix(length);
    }
    return true;
}

}  // namespace orvanta
