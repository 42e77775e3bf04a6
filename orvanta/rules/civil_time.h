#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace orvanta {

// A calendar date and a time of day, as a clock shows it.
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Reads the clock; the workbook names use the local time.
using LocalClock = std::function<CivilTime()>;

CivilTime local_time_now();
CivilTime utc_time(std::int64_t unix_seconds);

// YYYYMMDD_HHMMSS
std::string time_stamp(const CivilTime& time);

}  // namespace orvanta
