#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// A failure whose wording points at the stored session gets the help lines
// that send the user to loginkit instead of the generic parsing-error line.
bool is_session_problem(std::string_view failure_text);

const std::vector<std::string>& session_help_lines();

// The failure of an API ID that does not read as a whole number.
std::string bad_api_id_text(std::string_view api_id);

}  // namespace orvanta
