// The computer's time zone through Windows' own rules, year by year
// (dynamic time zone information), not the C runtime's TZ.

#include <windows.h>

#include "orvanta/export/local_days.h"

namespace orvanta {

namespace {

constexpr std::int64_t ticks_per_second = 10'000'000;       // FILETIME counts 100 ns
constexpr std::int64_t seconds_1601_to_1970 = 11'644'473'600;
constexpr std::int64_t last_second = 253'402'300'799;        // 9999-12-31 23:59:59

ULARGE_INTEGER ticks_of(const FILETIME& time)
{
    ULARGE_INTEGER ticks;
    ticks.LowPart = time.dwLowDateTime;
    ticks.HighPart = time.dwHighDateTime;
    return ticks;
}

class SystemZone final : public TimeZone {
public:
    std::int64_t offset_at(std::int64_t unix_seconds) const override
    {
        if (unix_seconds < -seconds_1601_to_1970 || unix_seconds > last_second) {
            return 0;  // beyond what Windows converts
        }
        ULARGE_INTEGER utc_ticks;
        utc_ticks.QuadPart =
            static_cast<ULONGLONG>(unix_seconds + seconds_1601_to_1970) * ticks_per_second;
        FILETIME utc_file;
        utc_file.dwLowDateTime = utc_ticks.LowPart;
        utc_file.dwHighDateTime = utc_ticks.HighPart;
        SYSTEMTIME utc;
        SYSTEMTIME local;
        if (!FileTimeToSystemTime(&utc_file, &utc)) {
            return 0;
        }
        DYNAMIC_TIME_ZONE_INFORMATION zone{};
        const bool dynamic = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID;
        const BOOL converted = dynamic ? SystemTimeToTzSpecificLocalTimeEx(&zone, &utc, &local)
                                       : SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
        FILETIME local_file;
        if (!converted || !SystemTimeToFileTime(&local, &local_file)) {
            return 0;
        }
        const auto local_ticks = static_cast<std::int64_t>(ticks_of(local_file).QuadPart);
        return (local_ticks - static_cast<std::int64_t>(utc_ticks.QuadPart)) / ticks_per_second;
    }
};

}  // namespace

const TimeZone& local_time_zone()
{
    static const SystemZone zone;
    return zone;
}

}  // namespace orvanta
