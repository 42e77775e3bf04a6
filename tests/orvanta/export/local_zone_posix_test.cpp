// The computer's zone on Linux follows the C library's rules: a zone with
// summer time gives the days of its clock changes their 23 and 25 hours.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <ctime>
#include <optional>
#include <string>

#include "orvanta/rules/civil_time.h"
#include "orvanta/rules/local_days.h"
#include "pinned_zones.h"

namespace orvanta {
namespace {

// Sets the process's zone for one test and puts the earlier one back.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone)
    {
        if (const char* earlier = getenv("TZ")) {
            earlier_ = earlier;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneForTest()
    {
        if (earlier_) {
            setenv("TZ", earlier_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    ZoneForTest(const ZoneForTest&) = delete;
    ZoneForTest& operator=(const ZoneForTest&) = delete;

private:
    std::optional<std::string> earlier_;
};

TEST(LocalZonePosix, SummerTimeOfTheSystemsRulesShapesTheDays)
{
    const ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const testing::PinnedZone pinned = testing::central_europe_2024();
    for (const CalendarDay day : {CalendarDay{2024, 3, 30}, CalendarDay{2024, 3, 31},
                                  CalendarDay{2024, 7, 1}, CalendarDay{2024, 10, 27}}) {
        SCOPED_TRACE(day_text(day));
        const DayBounds system = local_day_bounds(day, local_time_zone());
        const DayBounds expected = local_day_bounds(day, pinned);
        EXPECT_EQ(system.first_second, expected.first_second);
        EXPECT_EQ(system.last_second, expected.last_second);
    }
    EXPECT_EQ(local_time_zone().offset_at(1711846800 - 1), testing::hour);
    EXPECT_EQ(local_time_zone().offset_at(1711846800), 2 * testing::hour);
}

// The stamp of a workbook's name is the computer's clock, as the C library
// gives it, in a zone with summer time.
TEST(LocalZonePosix, TheLocalClockIsTheSystemsLocalTime)
{
    const ZoneForTest zone("CET-1CEST,M3.5.0,M10.5.0/3");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::time_t before = std::time(nullptr);
        const CivilTime clock = local_time_now();
        if (std::time(nullptr) != before) {
            continue;  // the second turned meanwhile
        }
        std::tm local{};
        ASSERT_NE(localtime_r(&before, &local), nullptr);
        EXPECT_EQ(clock.year, local.tm_year + 1900);
        EXPECT_EQ(clock.month, local.tm_mon + 1);
        EXPECT_EQ(clock.day, local.tm_mday);
        EXPECT_EQ(clock.hour, local.tm_hour);
        EXPECT_EQ(clock.minute, local.tm_min);
        EXPECT_EQ(clock.second, local.tm_sec);
        return;
    }
    FAIL() << "the clock's second turned at every try";
}

}  // namespace
}  // namespace orvanta
