#include "orvanta/rules/civil_time.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "orvanta/rules/local_days.h"

namespace orvanta {

CivilTime local_time_now()
{
    // The computer's own offset at this moment, as the period's days take it.
    const std::int64_t now = std::time(nullptr);
    return utc_time(now + local_time_zone().offset_at(now));
}

CivilTime utc_time(std::int64_t unix_seconds)
{
    using namespace std::chrono;
    // Years 1 to 9999 only: a date a server may send from beyond them would
    // overflow the calendar arithmetic below.
    constexpr std::int64_t first = -62'135'596'800;  // 0001-01-01 00:00:00
    constexpr std::int64_t last = 253'402'300'799;   // 9999-12-31 23:59:59
    const sys_seconds point{seconds{std::clamp(unix_seconds, first, last)}};
    const auto day = floor<days>(point);
    const year_month_day date{day};
    const hh_mm_ss time{point - day};
    return {static_cast<int>(date.year()),
            static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day())),
            static_cast<int>(time.hours().count()),
            static_cast<int>(time.minutes().count()),
            static_cast<int>(time.seconds().count())};
}

std::string time_stamp(const CivilTime& time)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d_%02d%02d%02d", time.year, time.month, time.day,
                  time.hour, time.minute, time.second);
    return text;
}

}  // namespace orvanta
