#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvanta/rules/civil_time.h"

namespace orvanta {

// "{prefix}_channel_{id}_{stamp}.xlsx", or "{prefix}_{stamp}.xlsx" when the
// channel id is absent or 0, the stamp in local time. Reads the clock once.
std::string excel_filename(std::string_view prefix, std::optional<std::int64_t> channel_id,
                           const LocalClock& clock = local_time_now);

}  // namespace orvanta
