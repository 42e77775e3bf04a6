// The computer's time zone through the C library, which follows the system's
// zone database (and TZ, as every program on the machine does).

#include <ctime>

#include "orvanta/rules/local_days.h"

namespace orvanta {

namespace {

class SystemZone final : public TimeZone {
public:
    std::int64_t offset_at(std::int64_t unix_seconds) const override
    {
        const std::time_t moment = static_cast<std::time_t>(unix_seconds);
        std::tm local{};
        if (localtime_r(&moment, &local) == nullptr) {
            return 0;  // beyond what the C library converts
        }
        return local.tm_gmtoff;
    }
};

}  // namespace

const TimeZone& local_time_zone()
{
    static const SystemZone zone;
    return zone;
}

}  // namespace orvanta
