#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/session_store.h"
#include "orvanta/rules/local_days.h"

namespace orvanta {

// The six lines that send the user to loginkit.
const std::vector<std::string>& session_help_lines();

// The help lines for a stored session that a new one from loginkit mends:
// the six lines, or none for an empty session file, whose own words say
// what to do.
const std::vector<std::string>& session_help_lines(SessionProblem problem);

// The help lines that a failed run logs in place of its parsing-error line:
// chosen by the kind of a SessionUnavailable, none for any other failure.
const std::vector<std::string>& help_lines_for(const std::exception& failure);

// A moment as the local clock shows it: ДД.ММ.ГГГГ ЧЧ:ММ.
std::string local_minute_text(std::int64_t unix_seconds, const TimeZone& zone);

// The failure of an API ID that does not read as a whole number.
std::string bad_api_id_text(std::string_view api_id);

}  // namespace orvanta
