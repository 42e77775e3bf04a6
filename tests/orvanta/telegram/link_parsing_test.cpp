#include <gtest/gtest.h>

#include "orvanta/telegram/link_resolution.h"

namespace orvanta::telegram {
namespace {

TEST(LinkParsingTest, BareUsernames)
{
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"news", "news"},
        {"@news", "news"},
        {"News_2024", "News_2024"},
        {"abcd", "abcd"},
        {"abc", std::nullopt},  // too short
        {"1news", std::nullopt},
        {"@@news", std::nullopt},
        {"news channel", std::nullopt},
        {"t.me/news", std::nullopt},
        {"abcdefghijklmnopqrstuvwxyz0123456", std::nullopt},  // 33 characters
    };
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(bare_username(reference), expected) << reference;
    }
}

TEST(LinkParsingTest, NumericReferences)
{
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"-1001234567890", -1001234567890},
        {"-555", -555},
        {"1234567890", 1234567890},
        {"https://t.me/c/1234567890", -1001234567890},
        {"t.me/c/1234567890/", -1001234567890},
        {"HTTP://TELEGRAM.ME/c/42", -1000000000042},
        {"https://t.me/c/1234567890/55", std::nullopt},  // a message link: TDLib parses it
        {"12ab", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [reference, expected] : cases) {
        EXPECT_EQ(numeric_chat_reference(reference), expected) << reference;
    }
}

}  // namespace
}  // namespace orvanta::telegram
