#pragma once

// A reader for the JSON that TDLib sends, giving exactly what
// nlohmann::json::parse(text, nullptr, false) gives, only faster: a history
// page is mostly long UTF-8 texts, and these are checked and copied a run of
// bytes at a time instead of one byte at a time.
//
// Same results: objects keep the last of repeated keys; integers without a
// fraction or exponent are unsigned when not negative, signed when negative,
// and a floating-point number when out of the 64-bit range; malformed JSON,
// broken UTF-8, unescaped control characters and lone surrogates give a
// discarded value. One difference: nesting deeper than max_json_depth is
// refused (discarded) instead of being read.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvanta {

inline constexpr std::size_t max_json_depth = 512;

nlohmann::json read_json(std::string_view text);

}  // namespace orvanta
