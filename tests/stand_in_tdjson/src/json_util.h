#pragma once

// JSON helpers shared by the stand-in's parts. Objects keep their member order, so "@type" stays
// first as TDLib writes it.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace stand_in {

using Json = nlohmann::ordered_json;

// A problem in the world file, reported to the test through every request of the client.
class WorldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads an integer that TDLib accepts as a JSON number or a string of digits.
inline std::optional<std::int64_t> as_int(const Json& value)
{
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        return static_cast<std::int64_t>(value.get<double>());
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        try {
            std::size_t used = 0;
            const auto number = std::stoll(text, &used);
            if (used == text.size()) {
                return number;
            }
        } catch (const std::exception&) {
        }
    }
    if (value.is_boolean()) {
        return value.get<bool>() ? 1 : 0;
    }
    return std::nullopt;
}

inline std::int64_t int_field(const Json& object, const char* name, std::int64_t fallback = 0)
{
    if (!object.is_object() || !object.contains(name)) {
        return fallback;
    }
    return as_int(object[name]).value_or(fallback);
}

inline std::string string_field(const Json& object, const char* name, std::string fallback = {})
{
    if (object.is_object() && object.contains(name) && object[name].is_string()) {
        return object[name].get<std::string>();
    }
    return fallback;
}

inline bool bool_field(const Json& object, const char* name, bool fallback = false)
{
    if (!object.is_object() || !object.contains(name) || object[name].is_null()) {
        return fallback;
    }
    if (object[name].is_boolean()) {
        return object[name].get<bool>();
    }
    return as_int(object[name]).value_or(0) != 0;
}

inline std::string type_of(const Json& object)
{
    return string_field(object, "@type");
}

inline std::string dump(const Json& value)
{
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace stand_in
