#pragma once

// Local calendar days: the days a person names a period by, typed as
// ДД.ММ.ГГГГ, and the moments each one spans on this computer's clock. Message
// dates are UTC; a day is local, from 00:00:00 to 23:59:59 in the offset in
// force that day, so a day across a change of the clock's offset lasts 23 or
// 25 hours.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta {

struct CalendarDay {
    int year = 1970;
    int month = 1;
    int day = 1;
    friend auto operator<=>(const CalendarDay&, const CalendarDay&) = default;
};

// How far a clock is ahead of UTC at a moment: the seam through which tests
// pin a time zone, offset changes and all.
class TimeZone {
public:
    virtual ~TimeZone() = default;
    // Seconds east of UTC in force at this moment (Unix seconds).
    virtual std::int64_t offset_at(std::int64_t unix_seconds) const = 0;
};

// The computer's own time zone, with the rules its system keeps.
const TimeZone& local_time_zone();

// A date of a period field: trimmed by the trimming rule, day, month and year
// separated by dots, day and month of one or two ASCII digits, the year of
// four ("1.3.2024", "01.03.2024", "1.03.2024"), a real calendar day (29.02
// only in a leap year) of the years 1970 to 2100. Nothing for anything else.
std::optional<CalendarDay> parse_period_date(std::string_view text);

// ДД.ММ.ГГГГ, e.g. "01.03.2024".
std::string day_text(const CalendarDay& day);

CalendarDay next_day(const CalendarDay& day);

// The local day a moment falls on.
CalendarDay local_day_of(std::int64_t unix_seconds, const TimeZone& zone);

// The first and the last second of a local day, as Unix seconds.
struct DayBounds {
    std::int64_t first_second = 0;
    std::int64_t last_second = 0;
};
DayBounds local_day_bounds(const CalendarDay& day, const TimeZone& zone);

}  // namespace orvanta
