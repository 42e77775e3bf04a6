#include "core/api_id.h"

#include <limits>

#include "core/text_rules.h"

namespace orvanta {

ApiIdReading read_api_id(std::string_view text)
{
    const auto number = parse_whole_number(text);
    if (!number) {
        return {ApiIdReading::Problem::not_a_number};
    }
    if (*number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max()) {
        return {ApiIdReading::Problem::too_large};
    }
    return {ApiIdReading::Problem::none, static_cast<std::int32_t>(*number)};
}

}  // namespace orvanta
