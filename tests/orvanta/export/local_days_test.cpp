// Local calendar days: the period's dates as typed, and the moments a day spans.

#include <gtest/gtest.h>

#include "orvanta/rules/local_days.h"
#include "pinned_zones.h"

namespace orvanta {
namespace {

using testing::central_europe_2024;
using testing::hour;
using testing::PinnedZone;

TEST(LocalDays, PeriodDatesAreRealDaysTypedWithDots)
{
    const struct {
        const char* text;
        std::optional<CalendarDay> day;
    } cases[] = {
        {"1.3.2024", CalendarDay{2024, 3, 1}},
        {"01.03.2024", CalendarDay{2024, 3, 1}},
        {"1.03.2024", CalendarDay{2024, 3, 1}},
        {"01.3.2024", CalendarDay{2024, 3, 1}},
        {"  31.12.2100\t\n", CalendarDay{2100, 12, 31}},
        {"\u00a001.01.1970\u3000", CalendarDay{1970, 1, 1}},
        {"29.02.2024", CalendarDay{2024, 2, 29}},
        {"29.02.2000", CalendarDay{2000, 2, 29}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"29.02.2023", std::nullopt},
        {"29.02.2100", std::nullopt},
        {"31.04.2024", std::nullopt},
        {"32.01.2024", std::nullopt},
        {"0.3.2024", std::nullopt},
        {"00.03.2024", std::nullopt},
        {"1.0.2024", std::nullopt},
        {"1.13.2024", std::nullopt},
        {"31.12.1969", std::nullopt},
        {"01.01.2101", std::nullopt},
        {"1.3.24", std::nullopt},
        {"1.3.02024", std::nullopt},
        {"001.3.2024", std::nullopt},
        {"1.003.2024", std::nullopt},
        {"1/3/2024", std::nullopt},
        {"1,3,2024", std::nullopt},
        {"2024-03-01", std::nullopt},
        {"1.3.2024.", std::nullopt},
        {".1.3.2024", std::nullopt},
        {"1..2024", std::nullopt},
        {"1 .3.2024", std::nullopt},
        {"+1.3.2024", std::nullopt},
        {"1.3.-024", std::nullopt},
        {"1.3.2024 г.", std::nullopt},
        {"\xef\xbc\x91.3.2024", std::nullopt},  // a full-width digit one
        {"\xd9\xa3.3.2024", std::nullopt},      // an Arabic-Indic digit three
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(parse_period_date(expected.text), expected.day) << '"' << expected.text << '"';
    }
}

TEST(LocalDays, DaysAreWrittenAsDayMonthYear)
{
    EXPECT_EQ(day_text({2024, 3, 1}), "01.03.2024");
    EXPECT_EQ(day_text({1970, 1, 1}), "01.01.1970");
    EXPECT_EQ(day_text({2100, 12, 31}), "31.12.2100");
    EXPECT_EQ(next_day({2024, 2, 28}), (CalendarDay{2024, 2, 29}));
    EXPECT_EQ(next_day({2023, 2, 28}), (CalendarDay{2023, 3, 1}));
    EXPECT_EQ(next_day({2024, 12, 31}), (CalendarDay{2025, 1, 1}));
}

TEST(LocalDays, ADayRunsFromItsLocalMidnightToItsLastSecond)
{
    const PinnedZone utc(0);
    const PinnedZone moscow(3 * hour);
    const PinnedZone new_york_winter(-5 * hour);
    const PinnedZone kiritimati(14 * hour);
    const PinnedZone europe = central_europe_2024();
    // A clock put forward at UTC midnight of 01.04.2024: local midnight never shows that day.
    const PinnedZone skipping_midnight(0, {{1711929600, 1 * hour}});
    const struct {
        const char* name;
        const TimeZone& zone;
        CalendarDay day;
        std::int64_t first, last;
    } cases[] = {
        {"UTC", utc, {2024, 3, 1}, 1709251200, 1709337599},
        {"three hours east", moscow, {2024, 3, 1}, 1709251200 - 3 * hour, 1709337599 - 3 * hour},
        {"five hours west",
         new_york_winter,
         {2024, 3, 1},
         1709251200 + 5 * hour,
         1709337599 + 5 * hour},
        {"fourteen hours east",
         kiritimati,
         {2024, 3, 1},
         1709251200 - 14 * hour,
         1709337599 - 14 * hour},
        {"the day before summer time", europe, {2024, 3, 30}, 1711753200, 1711839599},
        {"the day the clock goes forward: 23 hours", europe, {2024, 3, 31}, 1711839600, 1711922399},
        {"the day the clock goes back: 25 hours", europe, {2024, 10, 27}, 1729980000, 1730069999},
        {"midnight skipped: the day begins when the clock lands",
         skipping_midnight,
         {2024, 4, 1},
         1711929600,
         1711929600 + 23 * hour - 1},
        {"the day before the skip ends at the old offset",
         skipping_midnight,
         {2024, 3, 31},
         1711929600 - 24 * hour,
         1711929600 - 1},
        {"the first day of the period's years", utc, {1970, 1, 1}, 0, 86399},
        {"the last day of the period's years",
         moscow,
         {2100, 12, 31},
         4133894400 - 3 * hour,
         4133894400 + 86399 - 3 * hour},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.name);
        const DayBounds bounds = local_day_bounds(expected.day, expected.zone);
        EXPECT_EQ(bounds.first_second, expected.first);
        EXPECT_EQ(bounds.last_second, expected.last);
        EXPECT_EQ(local_day_of(bounds.first_second, expected.zone), expected.day);
        EXPECT_EQ(local_day_of(bounds.last_second, expected.zone), expected.day);
        EXPECT_NE(local_day_of(bounds.first_second - 1, expected.zone), expected.day);
        EXPECT_EQ(local_day_of(bounds.last_second + 1, expected.zone), next_day(expected.day));
    }
}

TEST(LocalDays, MomentsFallOnTheirLocalDay)
{
    const PinnedZone moscow(3 * hour);
    EXPECT_EQ(local_day_of(1709251200 - 3 * hour - 1, moscow), (CalendarDay{2024, 2, 29}));
    EXPECT_EQ(local_day_of(1709251200 - 3 * hour, moscow), (CalendarDay{2024, 3, 1}));
    EXPECT_EQ(local_day_of(-1, PinnedZone(0)), (CalendarDay{1969, 12, 31}));
    // Dates beyond the calendar, as a server might send them, stay on its ends.
    EXPECT_EQ(local_day_of(INT64_MAX, moscow), (CalendarDay{9999, 12, 31}));
    EXPECT_EQ(local_day_of(INT64_MIN, moscow), (CalendarDay{1, 1, 1}));
    EXPECT_EQ(local_day_of(0, PinnedZone(INT64_MAX)), (CalendarDay{1970, 1, 2}))
        << "an offset beyond a day is held to a day";
}

TEST(LocalDays, TheComputersZoneGivesDaysOfTwentyThreeToTwentyFiveHours)
{
    const TimeZone& zone = local_time_zone();
    for (const CalendarDay day : {CalendarDay{2024, 1, 15}, CalendarDay{2024, 3, 31},
                                  CalendarDay{2024, 7, 1}, CalendarDay{2024, 10, 27}}) {
        SCOPED_TRACE(day_text(day));
        const DayBounds bounds = local_day_bounds(day, zone);
        const std::int64_t length = bounds.last_second - bounds.first_second + 1;
        EXPECT_GE(length, 23 * hour);
        EXPECT_LE(length, 25 * hour);
        EXPECT_EQ(local_day_of(bounds.first_second, zone), day);
        EXPECT_EQ(local_day_of(bounds.last_second, zone), day);
        EXPECT_LE(std::abs(zone.offset_at(bounds.first_second)), 14 * hour);
    }
}

}  // namespace
}  // namespace orvanta
