#include "core/text_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace orvanta {

namespace {

// The code point that ends text, found by stepping back over continuation bytes.
Utf8Step decode_last_utf8(std::string_view text)
{
    // A UTF-8 sequence has at most four bytes, so the search stops there. The decoded length must
    // equal the distance stepped back: in "a" followed by a stray 0x80, the lead found is "a",
    // which decodes to one byte and not two, so the stray byte is not taken for part of it.
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        const auto lead = static_cast<unsigned char>(text[text.size() - length]);
        if ((lead & 0xC0) != 0x80) {
            const Utf8Step decoded = decode_utf8(text.substr(text.size() - length));
            return decoded.valid && decoded.length == length ? decoded : Utf8Step{};
        }
    }
    return {};
}

bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Pads to at least two digits: -5 gives "-05", 16 gives "+16".
std::string exponent_text(int exponent)
{
    const int magnitude = std::abs(exponent);
    std::string text(1, exponent < 0 ? '-' : '+');
    if (magnitude < 10) {
        text.push_back('0');
    }
    text.append(std::to_string(magnitude));
    return text;
}

}  // namespace

bool is_trim_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim(std::string_view text)
{
    // Works on whole code points, since cutting single bytes could split a multi-byte space or
    // character.
    for (;;) {
        const Utf8Step first = decode_utf8(text);
        if (!first.valid || !is_trim_space(first.value)) {
            break;
        }
        text.remove_prefix(first.length);
    }
    for (;;) {
        const Utf8Step last = decode_last_utf8(text);
        if (!last.valid || !is_trim_space(last.value)) {
            break;
        }
        text.remove_suffix(last.length);
    }
    return std::string(text);
}

std::optional<std::int64_t> parse_whole_number(std::string_view text)
{
    // The views below point into this string, so it must live as long as they do.
    const std::string trimmed = trim(text);
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
    }
    // from_chars takes a minus sign itself but never a plus sign or a second sign.
    const std::size_t first_digit = (!digits.empty() && digits.front() == '-') ? 1 : 0;
    // The last condition rejects "+-5": once the plus is gone, "-5" alone would parse.
    if (digits.size() <= first_digit || !is_ascii_digit(digits[first_digit]) ||
        (first_digit == 1 && trimmed.front() == '+')) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An early end means trailing characters, as in "12a"; the error covers values outside 64
    // bits.
    if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_decimal_number(std::string_view text)
{
    const std::string trimmed = trim(text);
    std::string_view number = trimmed;
    if (!number.empty() && number.front() == '+') {
        number.remove_prefix(1);
    }
    const std::size_t first = (!number.empty() && number.front() == '-') ? 1 : 0;
    // A digit or a point must open the number: this keeps out "inf", "nan"
    // and a second sign, which from_chars would otherwise take.
    if (number.size() <= first || !(is_ascii_digit(number[first]) || number[first] == '.') ||
        (first == 1 && trimmed.front() == '+')) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value,
                                              std::chars_format::general);
    // A lone "." passes the opening check and fails here, as do "1,5" and "0x10", where reading
    // stops at the comma or the "x".
    if (error != std::errc{} || end != number.data() + number.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> parse_size_mb(std::string_view text)
{
    const std::optional<double> value = parse_decimal_number(text);
    // Written as a negated comparison so that a NaN would be refused along with zero and
    // negatives.
    if (!value || !(*value > 0.0)) {
        return std::nullopt;
    }
    return value;
}

std::string format_size_limit(double megabytes)
{
    if (std::isnan(megabytes)) {
        return "nan";
    }
    if (std::isinf(megabytes)) {
        return megabytes < 0 ? "-inf" : "inf";
    }
    // The shortest digits that read back to the same value, from the
    // scientific form "d.ddde±x"; then laid out as fixed or exponent text.
    char buffer[64];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, megabytes, std::chars_format::scientific);
    if (error != std::errc{}) {
        return {};
    }
    const std::string_view scientific(buffer, static_cast<std::size_t>(end - buffer));
    const std::size_t e_at = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, e_at);
    int exponent = 0;
    const std::string_view exponent_digits = scientific.substr(e_at + 1);
    // from_chars takes no plus sign; to_chars writes one before a positive exponent.
    const std::size_t digits_at = exponent_digits.starts_with('+') ? 1 : 0;
    std::from_chars(exponent_digits.data() + digits_at, exponent_digits.data() + exponent_digits.size(),
                    exponent);

    std::string sign;
    if (!mantissa.empty() && mantissa.front() == '-') {
        sign = "-";
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (const char c : mantissa) {
        if (c != '.') {
            digits += c;
        }
    }

    if (megabytes != 0.0 && (exponent < -4 || exponent >= 16)) {
        std::string text = sign + digits.substr(0, 1);
        if (digits.size() > 1) {
            text += "." + digits.substr(1);
        }
        return text + "e" + exponent_text(exponent);
    }
    const int point = exponent + 1;  // digits before the decimal point
    const auto digit_count = static_cast<int>(digits.size());
    if (point <= 0) {
        return sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + digits;
    }
    if (point >= digit_count) {
        return sign + digits + std::string(static_cast<std::size_t>(point - digit_count), '0') +
               ".0";
    }
    const auto split = static_cast<std::size_t>(point);
    return sign + digits.substr(0, split) + "." + digits.substr(split);
}

std::string megabytes_text(std::int64_t bytes)
{
    char buffer[32];
    const double mebibytes = static_cast<double>(std::max<std::int64_t>(bytes, 0)) / (1 << 20);
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, mebibytes, std::chars_format::fixed, 1);
    return std::string(buffer, result.ptr);
}

std::string duration_text(std::chrono::milliseconds duration)
{
    // Zero counts as whole seconds; 1500 ms stays in milliseconds, so nothing is rounded.
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " с";
    }
    return std::to_string(duration.count()) + " мс";
}

}  // namespace orvanta
