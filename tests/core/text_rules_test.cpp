#include "core/api_id.h"
#include "core/text_rules.h"
#include "core/utf8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

// UTF-8 of one code point, so tables can name white space by number.
std::string utf8(char32_t c)
{
    std::string out;
    orvanta::append_utf8(out, c);
    return out;
}

const std::vector<char32_t> white_space{
    0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x1C,   0x1D,   0x1E,   0x1F,   0x20,
    0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
    0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

// Neighbours of the set and look-alikes that are not white space.
const std::vector<char32_t> not_white_space{0x00,   0x08,   0x0E,   0x1B,   0x21,   0x84,   0x86,
                                            0x9F,   0xA1,   0x167F, 0x1681, 0x180E, 0x1FFF, 0x200B,
                                            0x200C, 0x200D, 0x2027, 0x202A, 0x202E, 0x2030, 0x205E,
                                            0x2060, 0x2FFF, 0x3001, 0xFEFF, 0x10000};

TEST(TrimRule, RemovesEveryWhiteSpaceCodePointAtBothEndsOnly)
{
    for (const char32_t c : white_space) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_TRUE(is_trim_space(c));
        const std::string space = utf8(c);
        // The same character also stands between the letters, so a trim that removed white space
        // everywhere, not just at the ends, would fail here.
        EXPECT_EQ(trim(space + "a" + space + "б" + space), "a" + space + "б");
        // Text made only of white space must come out empty, with the scans from both ends meeting
        // cleanly.
        EXPECT_EQ(trim(space + space), "");
    }
}

TEST(TrimRule, KeepsCodePointsOutsideTheSet)
{
    for (const char32_t c : not_white_space) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_FALSE(is_trim_space(c));
        // The table starts with U+0000, so the helper's std::string matters: it keeps a NUL byte
        // that a C string would end at.
        const std::string other = utf8(c);
        EXPECT_EQ(trim(" " + other + "x" + other + "\t"), other + "x" + other);
    }
}

// Bytes that form no character count as text and stop the trimming. The cases use pieces of real
// white space: U+00A0 is C2 A0 and U+3000 is E3 80 80, so a trim that matched single bytes would
// eat the lone A0 or step over the cut E3 80.
TEST(TrimRule, TreatsBrokenUtf8AsText)
{
    EXPECT_EQ(trim(" \xFF "), "\xFF");
    EXPECT_EQ(trim("\xC2"), "\xC2");              // a lone lead byte of U+00A0
    EXPECT_EQ(trim("a\xA0"), "a\xA0");            // a lone continuation byte
    EXPECT_EQ(trim("\xE3\x80 x"), "\xE3\x80 x");  // U+3000 cut short
    EXPECT_EQ(trim(""), "");
}

TEST(Utf8Check, AcceptsWellFormedAndRejectsTheRest)
{
    EXPECT_TRUE(is_valid_utf8(""));
    EXPECT_TRUE(is_valid_utf8("plain ascii"));
    EXPECT_TRUE(is_valid_utf8("Привет, мир"));
    EXPECT_TRUE(is_valid_utf8("\xF0\x9F\x98\x80"));  // U+1F600
    EXPECT_TRUE(is_valid_utf8("\xF4\x8F\xBF\xBF"));  // U+10FFFF
    // In order: a byte that is never used, two overlong forms of "/", the surrogate U+D800,
    // U+110000 just past the last code point, a lead byte alone, a continuation byte alone, a
    // three-byte character cut short, and a five-byte form. The strings are passed as C strings,
    // so none of them may contain a NUL.
    for (const char* bad : {"\xFF", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                            "\xC3", "\x80", "a\xE2\x82", "\xF8\x88\x80\x80\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_valid_utf8(bad));
    }
}

// The quick check and the decoder hold the same rules: every lead byte with
// the boundary values of the bytes after it, cut at every length.
TEST(Utf8Check, QuickLengthAgreesWithTheDecoder)
{
    // The values sit on both sides of each limit for a second byte. 80 and BF bound the ordinary
    // range; 9F and A0 separate what ED and E0 allow, and 8F and 90 what F4 and F0 allow.
    const unsigned char after[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90,
                                   0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0; lead <= 0xFF; ++lead) {
        for (const unsigned char second : after) {
            for (const unsigned char third : {0x80, 0xBF, 0x41}) {
                for (const unsigned char fourth : {0x80, 0xBF, 0xC0}) {
                    // Braces with char values build the string from these four bytes, so a zero
                    // second byte stays in it.
                    const std::string bytes{static_cast<char>(lead), static_cast<char>(second),
                                            static_cast<char>(third), static_cast<char>(fourth)};
                    for (std::size_t cut = 1; cut <= bytes.size(); ++cut) {
                        const std::string_view text(bytes.data(), cut);
                        const Utf8Step step = decode_utf8(text);
                        // The quick check reports a bad start as 0, so an invalid step is compared
                        // as 0 whatever length it carries. For the lead C3 followed by 80, cut 1
                        // expects 0 and cuts 2 to 4 expect 2.
                        ASSERT_EQ(well_formed_utf8_length(text), step.valid ? step.length : 0)
                            << lead << " " << int{second} << " " << int{third} << " cut " << cut;
                    }
                }
            }
        }
    }
}

// A writer holds back only the start of a character still to come: never a
// byte that leads nothing or a start that can no longer be well-formed.
TEST(Utf8Check, CompleteLengthHoldsBackOnlyACharacterCutOff)
{
    // Each number is how many leading bytes can be written now. "a" with E2 82 gives 1, because
    // one more byte could complete the character; "a" with E0 80 gives 3, because nothing that
    // follows could make it valid.
    const std::pair<std::string, std::size_t> cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xD0", 0},
        {"a\xE2\x82", 1},
        {"\xF0\x9F\x98", 0},
        {"\xF0\x9F\x98\x80", 4},
        {"a\xFF", 2},
        {"a\xC0", 2},      // C0 and C1 lead only overlong forms
        {"a\xF5", 2},      // beyond U+10FFFF
        {"a\xE0\x80", 3},  // an overlong start
        {"a\xED\xA0", 3},  // a surrogate's start
        {"a\xF4\x90", 3},  // beyond U+10FFFF
        {"\x80\x80\x80\x80", 4},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(utf8_complete_length(text), expected) << ::testing::PrintToString(text);
    }

    // Cut anywhere, well-formed text keeps every character that is whole.
    const std::string text = "Ёж — \xF0\x9F\x98\x80!";
    // Holds the end of the last character that fits whole before the cut. The first character
    // takes two bytes, so cut 1 expects 0, cuts 2 and 3 expect 2, and cut 4 expects 4.
    std::size_t boundary = 0;
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        // Decodes from the full text, not the cut one, to learn the true length of the next
        // character. One step per round is enough, since the cut grows by one byte and a character
        // takes at least one.
        const std::size_t step = decode_utf8(std::string_view(text).substr(boundary)).length;
        if (boundary + step <= cut && step > 0) {
            boundary += step;
        }
        EXPECT_EQ(utf8_complete_length(std::string_view(text).substr(0, cut)), boundary) << cut;
    }
}

// An empty expected value means the text must be refused, which keeps a refusal apart from a
// number that reads as 0.
struct WholeNumberCase {
    std::string text;
    std::optional<std::int64_t> expected;
};

// The limits of a signed 64-bit number are read exactly, and one beyond either limit is refused,
// not clamped or wrapped. At most one sign is allowed, directly before the digits.
TEST(WholeNumber, ReadsSignedDecimalDigitsWithWhiteSpaceAround)
{
    const std::vector<WholeNumberCase> cases{
        {"42", 42},
        {" +7 ", 7},
        {"-15", -15},
        {"-0", 0},
        {"007", 7},
        {"\t12345678\n", 12345678},
        {utf8(0xA0) + "12" + utf8(0x3000), 12},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"--1", std::nullopt},
        {"++1", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"1 2", std::nullopt},
        {"12a", std::nullopt},
        {"0x10", std::nullopt},
        {"1_000", std::nullopt},
        {"- 1", std::nullopt},
        {"\xD9\xA1\xD9\xA2", std::nullopt},  // Arabic-Indic digits
        {utf8(0x200B) + "5", std::nullopt},  // zero-width space is not white space
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE("\"" + text + "\"");
        EXPECT_EQ(parse_whole_number(text), expected);
    }
}

// The API ID: a whole number by the rule above that fits TDLib's int32.
TEST(ApiIdRule, AWholeNumberThatFitsThirtyTwoBits)
{
    using Problem = ApiIdReading::Problem;
    const struct {
        const char* text;
        Problem problem;
        std::int32_t value;
    } cases[] = {
        {"123456", Problem::none, 123456},
        {"+0012", Problem::none, 12},
        {" 7 ", Problem::none, 7},
        {"0", Problem::none, 0},
        {"-5", Problem::none, -5},
        {"2147483647", Problem::none, 2147483647},
        {"-2147483648", Problem::none, -2147483647 - 1},
        {"2147483648", Problem::too_large, 0},
        {"-2147483649", Problem::too_large, 0},
        {"9223372036854775807", Problem::too_large, 0},
        {"9223372036854775808", Problem::not_a_number, 0},
        {"99999999999999999999", Problem::not_a_number, 0},
        {"", Problem::not_a_number, 0},
        {"12a", Problem::not_a_number, 0},
        {"1.5", Problem::not_a_number, 0},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        const ApiIdReading read = read_api_id(expected.text);
        EXPECT_EQ(read.problem, expected.problem);
        EXPECT_EQ(read.ok(), expected.problem == Problem::none);
        if (read.ok()) {
            EXPECT_EQ(read.value, expected.value);
        }
    }
}

// The two results are kept apart because the size rule is narrower: "0" and "-2.5" are decimals
// but not sizes.
struct DecimalCase {
    std::string text;
    std::optional<double> decimal;
    bool valid_size;
};

// Numbers outside the range of double are refused in both directions: 1e400 does not become
// infinity and 1e-400 does not become 0, while 5e-324, the smallest positive double, is still
// read.
TEST(DecimalNumber, ReadsPointDecimalsAndSizeNeedsFinitePositive)
{
    const std::vector<DecimalCase> cases{
        {"5", 5.0, true},
        {"0.5", 0.5, true},
        {" 12.25 ", 12.25, true},
        {"+1.5", 1.5, true},
        {"-2.5", -2.5, false},
        {"1e3", 1000.0, true},
        {"1E-2", 0.01, true},
        {"2.5e+1", 25.0, true},
        {".5", 0.5, true},
        {"5.", 5.0, true},
        {"0", 0.0, false},
        {"-0", -0.0, false},
        {"0.0", 0.0, false},
        {"5e-324", 5e-324, true},
        {"1.7976931348623157e308", 1.7976931348623157e308, true},
        {utf8(0x2003) + "3.5" + utf8(0x85), 3.5, true},
        {"1,5", std::nullopt, false},
        {"1 000", std::nullopt, false},
        {"nan", std::nullopt, false},
        {"NaN", std::nullopt, false},
        {"inf", std::nullopt, false},
        {"-inf", std::nullopt, false},
        {"+infinity", std::nullopt, false},
        {"0x1p3", std::nullopt, false},
        {"0x10", std::nullopt, false},
        {"1e400", std::nullopt, false},
        {"1e-400", std::nullopt, false},
        {"", std::nullopt, false},
        {" ", std::nullopt, false},
        {".", std::nullopt, false},
        {"-.", std::nullopt, false},
        {"e5", std::nullopt, false},
        {"1e", std::nullopt, false},
        {"1e+", std::nullopt, false},
        {"1.2.3", std::nullopt, false},
        {"+-1", std::nullopt, false},
        {"--1", std::nullopt, false},
        {"5 MB", std::nullopt, false},
        {"1_0", std::nullopt, false},
    };
    for (const auto& [text, decimal, valid_size] : cases) {
        SCOPED_TRACE("\"" + text + "\"");
        const std::optional<double> read = parse_decimal_number(text);
        // Must stop the test on a mismatch, since the value is dereferenced below.
        ASSERT_EQ(read.has_value(), decimal.has_value());
        if (decimal) {
            EXPECT_EQ(*read, *decimal);
            // -0.0 equals 0.0, so only the sign bit shows that "-0" kept its sign.
            EXPECT_EQ(std::signbit(*read), std::signbit(*decimal));
        }
        const std::optional<double> size = parse_size_mb(text);
        EXPECT_EQ(size.has_value(), valid_size);
        if (valid_size) {
            EXPECT_EQ(size, decimal);
        }
    }
}

TEST(DecimalNumber, IgnoresTheSystemLocale)
{
    const char* const previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    // Linux names first, then the C runtime's on Windows.
    const char* comma_locales[] = {"ru_RU.UTF-8", "ru_RU.utf8",          "de_DE.UTF-8",
                                   "de_DE.utf8",  "Russian_Russia.1251", "German_Germany.1252"};
    bool switched = false;
    for (const char* name : comma_locales) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr) {
            switched = true;
            break;
        }
    }
    if (!switched) {
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    }
    const auto point = parse_size_mb("0.5");
    const auto comma = parse_size_mb("0,5");
    const std::string text = format_size_limit(12.25);
    const std::string megabytes = megabytes_text(3 << 19);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(point, 0.5);
    EXPECT_EQ(comma, std::nullopt);
    EXPECT_EQ(text, "12.25");
    EXPECT_EQ(megabytes, "1.5");
}

// The sizes of the log and the progress bar: mebibytes, one decimal, rounded
// to the nearest (an exact half to the even digit).
TEST(MegabytesText, OneDecimalOfMebibytes)
{
    constexpr std::int64_t mib = 1 << 20;
    const std::vector<std::pair<std::int64_t, std::string>> cases{
        {0, "0.0"},
        {10485, "0.0"},  // a hundredth of a mebibyte shows as none
        {mib / 2, "0.5"},
        {3 * mib / 2, "1.5"},
        {5 * mib, "5.0"},
        {5 * mib - 1, "5.0"},
        {mib / 4, "0.2"},      // 0.25
        {3 * mib / 4, "0.8"},  // 0.75
        {mib * 1024, "1024.0"},
        {std::int64_t{1} << 62, "4398046511104.0"},
        {-1, "0.0"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(megabytes_text(bytes), text) << bytes;
    }
}

// Fixed text is used from 0.0001 up to but not including 1e16, and whole values get ".0".
// 9999999999999998.0 is the last double below the upper limit. Outside the range the exponent has
// a sign and at least two digits, as in 9e-05.
TEST(SizeLimitText, ShortestFixedTextInsideTheRangeAndExponentOutside)
{
    const std::vector<std::pair<double, std::string>> cases{
        {5.0, "5.0"},
        {0.5, "0.5"},
        {12.25, "12.25"},
        {100.0, "100.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456789.125, "123456789.125"},
        {0.0001, "0.0001"},
        {0.00011, "0.00011"},
        {9e-05, "9e-05"},
        {0.000099, "9.9e-05"},
        {1e-7, "1e-07"},
        {1.25e-10, "1.25e-10"},
        {5e-324, "5e-324"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(format_size_limit(value), text);
    }
}

TEST(SizeLimitText, ReadsBackToTheSameValue)
{
    // The fixed seed repeats the same values on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937_64 random(20240601);
    std::uniform_real_distribution<double> exponent(-10.0, 20.0);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    for (int i = 0; i < 5000; ++i) {
        // Rounding the exponent down gives whole powers from -10 to 19, so the values fall on both
        // sides of the limits 1e-4 and 1e16.
        const double value = mantissa(random) * std::pow(10.0, std::floor(exponent(random)));
        const std::string text = format_size_limit(value);
        SCOPED_TRACE(text);
        // Exact equality is intended: the text must carry enough digits to give back the very same
        // double.
        ASSERT_EQ(parse_size_mb(text), value);
        const bool exponent_form = text.find('e') != std::string::npos;
        EXPECT_EQ(exponent_form, value < 1e-4 || value >= 1e16);
        if (!exponent_form) {
            EXPECT_NE(text.find('.'), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace orvanta
