// The computer's time zone through Windows' own rules for each year, not the
// C runtime's TZ.

#include <windows.h>

#include "orvanta/rules/local_days.h"

namespace orvanta {

namespace {

constexpr std::int64_t ticks_per_second = 10'000'000;  // FILETIME counts 100 ns
constexpr std::int64_t seconds_1601_to_1970 = 11'644'473'600;
constexpr std::int64_t last_second = 253'402'300'799;  // 9999-12-31 23:59:59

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
        // The zone's rules of that year, as Windows keeps them year by year.
        TIME_ZONE_INFORMATION zone{};
        const bool of_year = GetTimeZoneInformationForYear(utc.wYear, nullptr, &zone) != FALSE;
        const BOOL converted =
            SystemTimeToTzSpecificLocalTime(of_year ? &zone : nullptr, &utc, &local);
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
