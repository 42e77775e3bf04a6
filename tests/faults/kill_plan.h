#pragma once

// Which kill points a test visits: every one of a short write, and for a
// long run every one of its last stretch (where the file is moved into
// place) with an even sample of the rest.

#include <cstdint>
#include <vector>

namespace orvanta::testing {

inline std::vector<std::int64_t> kill_plan(std::int64_t points, std::int64_t every_up_to = 200,
                                           std::int64_t last_stretch = 60)
{
    std::vector<std::int64_t> plan;
    if (points <= every_up_to) {
        for (std::int64_t k = 1; k <= points; ++k) {
            plan.push_back(k);
        }
        return plan;
    }
    const std::int64_t stretch_start = points - last_stretch + 1;
    const std::int64_t step = stretch_start / (every_up_to - last_stretch) + 1;
    for (std::int64_t k = 1; k < stretch_start; k += step) {
        plan.push_back(k);
    }
    for (std::int64_t k = stretch_start; k <= points; ++k) {
        plan.push_back(k);
    }
    return plan;
}

}  // namespace orvanta::testing
