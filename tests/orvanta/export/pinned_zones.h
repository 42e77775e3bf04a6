#pragma once

// Time zones a test can count on, whatever the machine's own.

#include <cstdint>
#include <vector>

#include "orvanta/rules/local_days.h"

namespace orvanta::testing {

// A fixed offset, then others from given moments on.
class PinnedZone final : public TimeZone {
public:
    struct Change {
        std::int64_t from;  // Unix seconds
        std::int64_t offset;
    };
    explicit PinnedZone(std::int64_t offset, std::vector<Change> changes = {})
        : offset_(offset), changes_(std::move(changes))
    {
    }

    std::int64_t offset_at(std::int64_t unix_seconds) const override
    {
        std::int64_t offset = offset_;
        for (const Change& change : changes_) {
            if (unix_seconds >= change.from) {
                offset = change.offset;
            }
        }
        return offset;
    }

private:
    std::int64_t offset_;
    std::vector<Change> changes_;
};

constexpr std::int64_t hour = 3600;

// Central Europe in 2024: +1, summer time +2 from 31.03 01:00 UTC to 27.10 01:00 UTC.
inline PinnedZone central_europe_2024()
{
    return PinnedZone(1 * hour, {{1711846800, 2 * hour}, {1729990800, 1 * hour}});
}

}  // namespace orvanta::testing
