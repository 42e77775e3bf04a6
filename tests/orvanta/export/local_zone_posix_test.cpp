// The computer's zone on Linux follows the C library's rules: a zone with
// summer time gives the days of its clock changes their 23 and 25 hours.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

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

}  // namespace
}  // namespace orvanta
