/*
 * Converts a limit in megabytes to whole bytes once, on construction, and keeps it both as a
 * number for comparing and as digits for showing.
 */
#include "orvanta/export/byte_limit.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace orvanta {

ByteLimit::ByteLimit(double megabytes)
{
    const double exact = std::trunc(megabytes * 1024.0 * 1024.0);
    if (!std::isfinite(exact)) {
        throw std::runtime_error("Лимит размера файлов не является конечным числом");
    }
    // 2^63 is the first double outside the 64-bit range.
    constexpr double range_end = 9223372036854775808.0;
    // The lower test is strict because -2^63 itself still fits in 64 bits. Casting a double
    // outside the range would be undefined, so such values are clamped.
    if (exact >= range_end || exact < -range_end) {
        above_range_ = exact > 0;
        bytes_ = above_range_ ? std::numeric_limits<std::int64_t>::max()
                              : std::numeric_limits<std::int64_t>::min();
        char digits[400];
        std::snprintf(digits, sizeof digits, "%.0f", exact);
        text_ = digits;
    } else {
        bytes_ = static_cast<std::int64_t>(exact);
        text_ = std::to_string(bytes_);
    }
}

bool ByteLimit::admits(std::int64_t size) const
{
    // Without the flag, a clamped limit would refuse a size equal to the largest 64-bit value.
    return above_range_ || size < bytes_;
}

}  // namespace orvanta
