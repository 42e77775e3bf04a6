/*
 * Turns bytes into padded Base64 text and back, three bytes to four characters through a 24-bit
 * number. Both directions share one alphabet string: the encoder indexes it and the decoder
 * searches it. The decoder refuses what the encoder could not have produced.
 */
#include "core/base64.h"

#include <array>

namespace orvanta {

namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// '=' is not in the alphabet and gives -1, so padding outside the end of the last group fails as a
// bad character.
int value_of(char c)
{
    const auto at = alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

std::string base64_encode(std::string_view bytes)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                               (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                               static_cast<unsigned char>(bytes[i + 2]);
        text += alphabet[(value >> 18) & 63];
        text += alphabet[(value >> 12) & 63];
        text += alphabet[(value >> 6) & 63];
        text += alphabet[value & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        // One or two bytes are left: "Ma" gives 0x4D6100, whose sextets 19, 22 and 4 make "TWE=".
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) {
            value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        text += alphabet[(value >> 18) & 63];
        text += alphabet[(value >> 12) & 63];
        text += rest == 2 ? alphabet[(value >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

bool base64_decode(std::string_view text, std::string& bytes)
{
    // On failure bytes holds the groups decoded so far, so the result must be looked at first.
    bytes.clear();
    if (text.size() % 4 != 0) {
        return false;
    }
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        if (padding == 1 && text[i + 2] == '=') {
            return false;  // "xx=y" is no padding
        }
        std::array<int, 4> values{};
        for (int k = 0; k < 4 - padding; ++k) {
            values[k] = value_of(text[i + k]);
            if (values[k] < 0) {
                return false;
            }
        }
        const unsigned value = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
        // Bits below the last byte that padding leaves out must be zero.
        const unsigned stray = padding == 2 ? value & 0xFFFF : padding == 1 ? value & 0xFF : 0;
        // For example "TR==" gives 0x4D1000 with low bits 0x1000 and is refused, while "TQ=="
        // gives 0x4D0000 and passes.
        if (stray != 0) {
            return false;
        }
        bytes += static_cast<char>((value >> 16) & 0xFF);
        if (padding < 2) {
            bytes += static_cast<char>((value >> 8) & 0xFF);
        }
        if (padding < 1) {
            bytes += static_cast<char>(value & 0xFF);
        }
    }
    return true;
}

}  // namespace orvanta
