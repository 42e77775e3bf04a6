#pragma once

// The API ID of settings.json as a number. It is stored as the text the user
// typed; TDLib takes it as an int32, so the settings dialog refuses what does
// not fit, and a run and loginkit read the stored text by this same rule:
// whatever the dialog saves, both programs accept.

#include <cstdint>
#include <string_view>

namespace orvanta {

struct ApiIdReading {
    enum class Problem {
        none,
        not_a_number,  // not a whole number (parse_whole_number), or beyond 64 bits
        too_large,     // a whole number beyond the 32 bits of TDLib's api_id
    };
    Problem problem = Problem::none;
    std::int32_t value = 0;  // when there is no problem

    bool ok() const { return problem == Problem::none; }
};

ApiIdReading read_api_id(std::string_view text);

}  // namespace orvanta
