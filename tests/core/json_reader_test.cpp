// The fast reader of TDLib's JSON against nlohmann's own parser: the same
// value (and the same number kinds) for every valid text, a discarded value
// for every malformed one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json_reader.h"

namespace orvanta {
namespace {

using nlohmann::json;

// The kind of every number as well as the values: "id": 5 must stay
// unsigned, as TdClient matches answers by it.
::testing::AssertionResult same_as_nlohmann(const std::string& text)
{
    // The false turns exceptions off, so a malformed text gives a discarded value that can be
    // compared with what read_json returns.
    const json expected = json::parse(text, nullptr, false);
    const json actual = read_json(text);
    if (expected.is_discarded() != actual.is_discarded()) {
        return ::testing::AssertionFailure()
               << "nlohmann " << (expected.is_discarded() ? "refuses" : "reads") << " «" << text
               << "», read_json " << (actual.is_discarded() ? "refuses" : "reads") << " it";
    }
    // Both sides agree by now, so one test covers both: two refusals count as the same result, and
    // there is nothing left to walk.
    if (expected.is_discarded()) {
        return ::testing::AssertionSuccess();
    }
    // nlohmann compares numbers by value across kinds, so an unsigned 5 equals a signed 5 and 5.0.
    // This check settles shape and values; the walk below is what notices a differing kind.
    if (expected != actual) {
        return ::testing::AssertionFailure()
               << "«" << text << "»: " << expected.dump() << " vs " << actual.dump();
    }
    // A list of pairs still to visit replaces recursion. The pointers lead into expected and
    // actual, which are const and outlive the walk.
    std::vector<std::pair<const json*, const json*>> pending{{&expected, &actual}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->type() != b->type()) {
            return ::testing::AssertionFailure()
                   << "«" << text << "»: " << a->dump() << " is read as another kind of value";
        }
        if (a->is_structured()) {
            auto ia = a->begin();
            auto ib = b->begin();
            // Testing only the end of ia is enough because the values already compared equal, so
            // both containers have the same size. Objects keep their keys sorted, so both
            // iterators stand on the same key at every step.
            for (; ia != a->end(); ++ia, ++ib) {
                pending.emplace_back(&*ia, &*ib);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(JsonReaderTest, ValidTextsReadAsNlohmannReadsThem)
{
    // The long integers sit on the edges where the kind changes: 18446744073709551615 is the
    // largest unsigned 64-bit value and one more becomes floating point, as does one below
    // -9223372036854775808. A repeated key keeps its last value, 1e-400 underflows instead of
    // being refused, and a leading byte order mark is skipped.
    const std::vector<std::string> texts = {
        "{}",
        "[]",
        "0",
        "-0",
        "7",
        "-7",
        "  \t\r\n{ \"a\" : [ 1 , 2 ] }  ",
        "18446744073709551615",
        "18446744073709551616",
        "9223372036854775807",
        "-9223372036854775808",
        "-9223372036854775809",
        "1.5",
        "-2.5e-3",
        "1E10",
        "1e+2",
        "0.1",
        "1e-400",
        "123456789012345678901234567890",
        "true",
        "false",
        "null",
        R"("")",
        R"("plain ascii")",
        R"("\" \\ \/ \b \f \n \r \t")",
        R"("\u0041\u00e9\u044f")",
        R"("\ud83d\ude00 smile")",
        R"("\u0000 inside")",
        "\"Привет, мир 😀 ☃\"",
        R"({"a":1,"a":2})",
        R"({"@type":"messages","messages":[null,{"id":1048576}]})",
        R"([[[[[]]]],{"":{}}])",
        "\xEF\xBB\xBF{\"bom\":true}",
        R"({"text":"a\nb","entities":[{"offset":0,"length":1,"type":{"@type":"x"}}]})"};
    for (const auto& text : texts) {
        EXPECT_TRUE(same_as_nlohmann(text));
    }
}

TEST(JsonReaderTest, MalformedTextsAreDiscarded)
{
    // The byte escapes are broken UTF-8: C0 80 is an overlong form, ED A0 80 a surrogate, F4 90 80
    // 80 lies above U+10FFFF, D0 lacks its second byte and 80 has no lead byte. Surrogate escapes
    // must come as a high and low pair. 1e400 is well formed but too large for a double, so it is
    // refused, unlike 1e-400 above.
    const std::vector<std::string> texts = {"",
                                            " ",
                                            "{",
                                            "}",
                                            "[1,]",
                                            R"({"a":1,})",
                                            R"({"a" 1})",
                                            R"({a:1})",
                                            "01",
                                            "1.",
                                            ".5",
                                            "-",
                                            "+1",
                                            "1e",
                                            "1e+",
                                            "--1",
                                            "0x10",
                                            R"("\x")",
                                            "\"\x01\"",
                                            "\"open",
                                            "tru",
                                            "nul",
                                            "falsy",
                                            "1 2",
                                            "{} {}",
                                            "\"\xC0\x80\"",
                                            "\"\xED\xA0\x80\"",
                                            "\"\xF4\x90\x80\x80\"",
                                            "\"\xD0\"",
                                            "\"\x80\"",
                                            R"("\ud800")",
                                            R"("\udc00")",
                                            R"("\ud800\u0041")",
                                            R"("\u12")",
                                            R"("\u12g4")",
                                            "1e400",
                                            "-1e400",
                                            "[1 2]",
                                            "[,]",
                                            "{,}",
                                            "\xEF\xBB"};
    for (const auto& text : texts) {
        EXPECT_TRUE(same_as_nlohmann(text));
        // The comparison alone would also pass if both parsers accepted the text, so the refusal
        // is asserted separately.
        EXPECT_TRUE(read_json(text).is_discarded()) << text;
    }
}

TEST(JsonReaderTest, LargeObjectsRoundTripAndDepthIsBounded)
{
    // A page-like object with every kind of value and long Cyrillic texts.
    json page = {{"@type", "messages"}, {"total_count", 100}, {"messages", json::array()}};
    // Message i holds i + 1 copies of the line, from one up to a hundred, so strings of many
    // lengths are read, each with newlines, tabs, quotes, backslashes and multi-byte characters
    // that have to be unescaped or copied.
    for (int i = 0; i < 100; ++i) {
        std::string text;
        for (int j = 0; j <= i; ++j) {
            text += "Текст сообщения номер " + std::to_string(j) + "\n\t\"кавычки\" \\ 😀 ";
        }
        // The fields cover different number kinds: ids are non-negative and up to 99 << 20,
        // chat_id is negative and beyond 32 bits, and ratio is floating point even for i = 0,
        // where it is written as 0.0.
        page["messages"].push_back({{"id", std::int64_t{i} << 20},
                                    {"chat_id", -1001234567890},
                                    {"is_channel_post", i % 2 == 0},
                                    {"media_album_id", std::to_string(i * 1000003)},
                                    {"ratio", i / 7.0},
                                    {"reply_to", nullptr},
                                    {"content", {{"@type", "messageText"}, {"text", text}}}});
    }
    // Both parsers read the dumped text and are compared with each other, not with page: an id
    // stored here as signed is read back as unsigned. The second dump adds line breaks and
    // indentation between the tokens.
    EXPECT_TRUE(same_as_nlohmann(page.dump()));
    EXPECT_TRUE(same_as_nlohmann(page.dump(2)));
    // Non-ASCII written as escapes reads back the same.
    EXPECT_TRUE(same_as_nlohmann(page.dump(-1, ' ', true)));

    // Exactly max_json_depth nested arrays are read and one more is refused. The brackets balance
    // in both texts, so depth is the only reason for the refusal. The limit is read_json's own, so
    // nlohmann is not consulted here.
    const std::string deep_enough(max_json_depth, '[');
    EXPECT_FALSE(read_json(deep_enough + std::string(max_json_depth, ']')).is_discarded());
    EXPECT_TRUE(read_json("[" + deep_enough + std::string(max_json_depth + 1, ']')).is_discarded());
}

}  // namespace
}  // namespace orvanta
