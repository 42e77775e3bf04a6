#pragma once

// Reading TDLib's JSON objects without throwing: a missing field or one of
// another type reads as null, zero or empty text.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace orvanta::telegram {

const nlohmann::json& field(const nlohmann::json& object, const char* name);

// int53 fields arrive as numbers, int64 ones as strings; both are taken.
std::int64_t as_int64(const nlohmann::json& value);

std::string as_text(const nlohmann::json& value);

std::string type_of(const nlohmann::json& object);

}  // namespace orvanta::telegram
