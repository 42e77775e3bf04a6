// A run's parameters, read once from the window's inputs and the settings
// when the run starts: the API ID as a number and the proxy as its setting,
// or what is wrong with them, which the run then reports as its failure.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "orvanta/run/export_run.h"
#include "orvanta/run/run_texts.h"
#include "orvanta/export/pinned_zones.h"

namespace orvanta {
namespace {

Settings settings_with(const char* api_id, std::optional<const char*> proxy = std::nullopt)
{
    Settings settings = default_settings();
    settings["api_id"] = api_id;
    settings["api_hash"] = "0123456789abcdef";
    if (proxy) {
        settings["proxy"] = *proxy;
    }
    return settings;
}

TEST(RunParametersTest, TheInputsAndTheSettingsAreReadOnce)
{
    const RunParameters parameters =
        run_parameters(settings_with("12345", "socks5://anna:pass@proxy.example.org:1080"),
                       "https://t.me/news", 40, false, 0.5);
    EXPECT_EQ(parameters.channel_link, "https://t.me/news");
    EXPECT_EQ(parameters.limit, 40);
    EXPECT_FALSE(parameters.download_media);
    EXPECT_EQ(parameters.max_file_size_mb, 0.5);
    EXPECT_EQ(parameters.api_id, 12345);
    EXPECT_EQ(parameters.api_hash, "0123456789abcdef");
    ASSERT_TRUE(parameters.proxy.has_value());
    EXPECT_EQ(parameters.proxy->kind, ProxySetting::Kind::socks5);
    EXPECT_EQ(parameters.proxy->address(), "proxy.example.org:1080");
    EXPECT_EQ(parameters.proxy->username, "anna");
    EXPECT_EQ(parameters.proxy->password, "pass");
    EXPECT_EQ(parameters.unusable_settings, "");
    // No switch and no period unless the window gives them.
    EXPECT_FALSE(parameters.post_stats);
    EXPECT_FALSE(parameters.period.is_set());
    EXPECT_EQ(parameters.zone, &local_time_zone());

    const RunPeriod period{.start = CalendarDay{2024, 3, 1}, .end = std::nullopt};
    const RunParameters with_both =
        run_parameters(settings_with("12345"), "news", 40, true, 5, true, period);
    EXPECT_TRUE(with_both.post_stats);
    EXPECT_EQ(with_both.period.start, period.start);
    EXPECT_EQ(with_both.period.end, std::nullopt);
}

TEST(RunPeriodTest, ThePeriodLineNamesTheBoundsThatAreSet)
{
    const CalendarDay first{2024, 3, 1};
    const CalendarDay last{2024, 12, 31};
    const struct {
        RunPeriod period;
        std::optional<std::string> line;
    } cases[] = {
        {{first, last}, "Период: с 01.03.2024 по 31.12.2024 (местное время)"},
        {{first, std::nullopt}, "Период: с 01.03.2024 (местное время)"},
        {{std::nullopt, last}, "Период: по 31.12.2024 (местное время)"},
        {{first, first}, "Период: с 01.03.2024 по 01.03.2024 (местное время)"},
        {{std::nullopt, std::nullopt}, std::nullopt},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(period_line(expected.period), expected.line);
    }
}

TEST(RunPeriodTest, ThePeriodsMomentsAreItsDaysFirstAndLastSecondsOnTheClock)
{
    using testing::central_europe_2024;
    const auto zone = central_europe_2024();
    // 31.03.2024 lasts 23 hours there: 30.03 23:00 UTC to 31.03 21:59:59 UTC.
    const CalendarDay change{2024, 3, 31};
    const telegram::HistoryPeriod moments = history_period({change, change}, zone);
    EXPECT_EQ(moments.first_second, 1711839600);
    EXPECT_EQ(moments.last_second, 1711922399);
    EXPECT_EQ(history_period({change, std::nullopt}, zone).last_second, std::nullopt);
    EXPECT_EQ(history_period({std::nullopt, change}, zone).first_second, std::nullopt);
}

Message message_at(std::int64_t id, std::optional<std::int64_t> date)
{
    Message message;
    message.id = id;
    message.date = date;
    return message;
}

TEST(RunPeriodTest, TheIncompleteLineWhenTheCountEndedTheReadInsideThePeriod)
{
    const testing::PinnedZone moscow(3 * testing::hour);
    const CalendarDay start{2024, 3, 1};  // from 29.02 21:00:00 UTC there
    const std::int64_t first_second = 1709240400;
    const std::string line =
        "Период прочитан не целиком: достигнут предел в 2 сообщений; самое раннее прочитанное — "
        "01.03.2024 00:00 (местное время). Увеличьте число сообщений, чтобы получить весь период.";
    const std::vector<Message> at_start = {message_at(9, first_second + 7200),
                                           message_at(8, first_second)};
    const std::vector<Message> before_start = {message_at(9, first_second + 7200),
                                               message_at(8, first_second - 1)};
    const struct {
        const char* name;
        RunPeriod period;
        std::int64_t limit;
        std::vector<Message> messages;
        std::optional<std::string> line;
    } cases[] = {
        {"the count reached at the start's first second", {start, std::nullopt}, 2, at_start, line},
        {"with an end as well", {start, CalendarDay{2024, 3, 5}}, 2, at_start, line},
        {"the oldest is older than the start",
         {start, std::nullopt},
         2,
         before_start,
         std::nullopt},
        {"the count not reached", {start, std::nullopt}, 3, at_start, std::nullopt},
        {"no start", {std::nullopt, CalendarDay{2024, 3, 5}}, 2, at_start, std::nullopt},
        {"no period", {}, 2, at_start, std::nullopt},
        {"nothing wanted", {start, std::nullopt}, 0, {}, std::nullopt},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(
            incomplete_period_line(expected.period, expected.limit, expected.messages, moscow),
            expected.line);
    }
}

TEST(RunPeriodTest, LocalMinutesFollowTheOffsetInForce)
{
    const auto zone = testing::central_europe_2024();
    EXPECT_EQ(local_minute_text(1711846799, zone), "31.03.2024 01:59");  // +1
    EXPECT_EQ(local_minute_text(1711846800, zone), "31.03.2024 03:00");  // +2 from here
    EXPECT_EQ(local_minute_text(0, testing::PinnedZone(-5 * testing::hour)), "31.12.1969 19:00");
}

TEST(RunParametersTest, SettingsThatCannotReachTelegramSayWhyTheAPIIDFirst)
{
    const std::string bad_port = "Прокси в settings.json (\"proxy\") не подходит: не указан порт";
    const struct {
        const char* name;
        Settings settings;
        std::string unusable;
    } cases[] = {
        {"no proxy", settings_with("12345"), ""},
        {"empty proxy", settings_with("12345", ""), ""},
        {"API ID no number", settings_with("12a"), bad_api_id_text("12a")},
        {"both wrong", settings_with("12a", "socks5://proxy.example.org"), bad_api_id_text("12a")},
        {"proxy without port", settings_with("12345", "socks5://proxy.example.org"), bad_port},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        const RunParameters parameters = run_parameters(
            expected.settings, "news", default_message_limit, true, default_max_file_size_mb);
        EXPECT_EQ(parameters.unusable_settings, expected.unusable);
        EXPECT_FALSE(parameters.proxy.has_value());
    }
}

}  // namespace
}  // namespace orvanta
