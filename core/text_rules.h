#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"

namespace orvanta {

// True for the white-space code points of the trimming rule (U+0009..U+000D,
// U+001C..U+001F, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000).
bool is_trim_space(char32_t code_point);

// The ASCII letter in lower case; every other byte as it is. Case rules of
// the C library follow the locale (under a Turkish one "I" is no capital
// "i"): MIME types, link parts and schemes go through this instead.
constexpr char ascii_lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Removes leading and trailing white space of UTF-8 text; inner white space stays.
// Bytes that are not valid UTF-8 count as text, never as white space.
std::string trim(std::string_view text);

// Optional white space around, optional sign, one or more decimal digits.
// Nothing when the text is not such a number or does not fit 64 bits.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

// A decimal number with a point (never a comma) and an optional exponent,
// read the same whatever the system locale. Nothing when the text is not one
// (also "nan", "inf", hexadecimal and values beyond the range of a double).
std::optional<double> parse_decimal_number(std::string_view text);

// A size limit in megabytes: a decimal number that is finite and above zero.
std::optional<double> parse_size_mb(std::string_view text);

// The size-limit text of the log: "5.0", "0.5", "12.25", "9e-05", "1.5e+16".
std::string format_size_limit(double megabytes);

// Bytes in mebibytes with one decimal and a point, as the log and the
// progress bar write them: "1.5", "5.0", "1024.0"; below zero counts as zero.
std::string megabytes_text(std::int64_t bytes);

// A time limit as the messages give it: "60 с" for whole seconds, else "300 мс".
std::string duration_text(std::chrono::milliseconds duration);

// The text line end of this platform: "\n", or "\r\n" on Windows.
std::string_view platform_line_end();

}  // namespace orvanta
