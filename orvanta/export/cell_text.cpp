/*
 * Prepares text for a worksheet cell in two stages: a pass over the bytes lets ordinary text
 * through unchanged, and a slower path decodes the rest into code points, replaces, escapes and
 * cuts. Both share the escape test and the cell limit, so text accepted by the first needs nothing
 * from the second. The slow path measures the whole text before writing any of it, because room
 * for the cut marker must be set aside first.
 */
#include "orvanta/export/cell_text.h"

#include "core/text_rules.h"
#include "core/utf8.h"

#include <optional>
#include <vector>

namespace orvanta {
namespace {

constexpr char32_t replacement = 0xFFFD;

bool is_hex(char32_t c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// XML 1.0 cannot carry these at all; control characters it can, escaped.
char32_t storable(char32_t c)
{
    return (c == 0 || c == 0xFFFE || c == 0xFFFF) ? replacement : c;
}

// "_x0041_" in a cell reads back as "A"; the writer leaves such text alone.
template <typename At>
bool starts_escape(At at, std::size_t i, std::size_t size)
{
    // The length test comes before the reads at i + 1 and i + 6, which would otherwise run past
    // the end. The pattern is seven characters long, so i + 6 is its last one.
    if (at(i) != U'_' || i + 6 >= size || at(i + 1) != U'x' || at(i + 6) != U'_') {
        return false;
    }
    for (std::size_t k = 2; k < 6; ++k) {
        if (!is_hex(at(i + k))) {
            return false;
        }
    }
    return true;
}

constexpr std::string_view escaped_underscore = "_x005F_";

std::size_t utf16_units(char32_t c)
{
    return c > 0xFFFF ? 2 : 1;
}

std::string cut_marker(std::size_t full_length)
{
    return "… [текст обрезан, всего символов: " + std::to_string(full_length) + "]";
}

}  // namespace

char32_t next_code_point(std::string_view text, std::size_t& pos)
{
    // Callers loop until pos reaches the end of the text, so each step has to move it by at least
    // one byte, even on a broken sequence.
    const Utf8Step step = decode_utf8(text.substr(pos));
    pos += step.length;
    return step.valid ? step.value : replacement;
}

namespace {

// Code points of well-formed text; nothing when a sequence is broken.
std::optional<std::size_t> well_formed_count(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t length = well_formed_utf8_length(text.substr(pos));
        if (length == 0) {
            return std::nullopt;
        }
        pos += length;
    }
    return count;
}

}  // namespace

std::size_t code_point_count(std::string_view text)
{
    // Well-formed text is counted without decoding; one broken sequence discards that count and
    // starts again with the decoder, which counts each broken sequence as one.
    if (const auto count = well_formed_count(text)) {
        return *count;
    }
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) {
        next_code_point(text, pos);
    }
    return count;
}

bool is_plain_cell_text(std::string_view text)
{
    // Most texts are well-formed, short enough and free of NUL, U+FFFE,
    // U+FFFF and "_xHHHH_": one pass over the bytes tells.
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const auto byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            // Bytes can stand in for code points here: those of a multi-byte sequence are 0x80 or
            // more and match neither the underscore, the x nor a hex digit.
            if (byte == 0 || (byte == '_' && starts_escape(
                                                 [&](std::size_t i) {
                                                     return static_cast<char32_t>(
                                                         static_cast<unsigned char>(text[i]));
                                                 },
                                                 pos, text.size()))) {
                return false;
            }
            ++pos;
            ++units;
            continue;
        }
        const std::size_t length = well_formed_utf8_length(text.substr(pos));
        if (length == 0 || (length == 3 && text.compare(pos, 2, "\xEF\xBF") == 0 &&
                            (text[pos + 2] == '\xBE' || text[pos + 2] == '\xBF'))) {
            return false;  // broken, or U+FFFE / U+FFFF
        }
        // A four-byte sequence lies above U+FFFF and takes a surrogate pair, hence two units.
        units += length == 4 ? 2 : 1;
        pos += length;
    }
    // Checking units alone is enough: no escape was found, so the writer receives one code point
    // per character, never more than the unit count.
    return units <= max_cell_chars;
}

std::string to_cell_text(std::string_view text)
{
    if (is_plain_cell_text(text)) {
        return std::string(text);
    }
    std::vector<char32_t> chars;
    chars.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        chars.push_back(storable(next_code_point(text, pos)));
    }
    const auto at = [&](std::size_t i) { return chars[i]; };

    // Two budgets: UTF-16 units as the spreadsheet counts the text, and code
    // points of what the writer is given (an escaped underscore costs seven).
    std::size_t units = 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        units += utf16_units(chars[i]);
        // "_x0041_" counts as 7 units but as 13 written code points, since its first underscore
        // alone becomes seven. Text within the cell limit by units can therefore still be too long
        // for the writer.
        written += starts_escape(at, i, chars.size()) ? escaped_underscore.size() : 1;
    }
    std::string marker;
    std::size_t unit_budget = max_cell_chars;
    std::size_t written_budget = max_cell_chars;
    if (units > max_cell_chars || written > max_cell_chars) {
        marker = cut_marker(chars.size());
        // The marker has no character above U+FFFF, so its code points equal its units and one
        // length serves both budgets. For 40000 plain letters it is 40 long, which leaves 32727
        // letters and fills the cell exactly.
        const std::size_t marker_length = code_point_count(marker);
        unit_budget -= marker_length;
        written_budget -= marker_length;
    }

    std::string out;
    out.reserve(text.size() + marker.size());
    units = 0;
    written = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const bool escape = starts_escape(at, i, chars.size());
        units += utf16_units(chars[i]);
        written += escape ? escaped_underscore.size() : 1;
        // Tested before anything is appended, so neither a surrogate pair nor an escape is split
        // at the cut. If the first pass found no excess, the budgets are still whole and this
        // never stops the loop.
        if (units > unit_budget || written > written_budget) {
            break;
        }
        if (escape) {
            out += escaped_underscore;
        } else {
            append_utf8(out, chars[i]);
        }
    }
    return out + marker;
}

}  // namespace orvanta
