/*
 * Reads fields of JSON objects with fallbacks in place of exceptions, so calls can be nested:
 * field() of a missing field is null again.
 */
#include "orvanta/telegram/json_fields.h"

namespace orvanta::telegram {

using nlohmann::json;

const json& field(const json& object, const char* name)
{
    // Static because a reference to it is returned; a found field's reference lives only as long
    // as the object.
    static const json none;
    if (!object.is_object()) {
        return none;
    }
    const auto found = object.find(name);
    return found == object.end() ? none : *found;
}

std::int64_t as_int64(const json& value)
{
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_string()) {
        try {
            return std::stoll(value.get<std::string>());
        } catch (const std::exception&) {
            return 0;
        }
    }
    return 0;
}

std::string as_text(const json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string type_of(const json& object)
{
    return as_text(field(object, "@type"));
}

}  // namespace orvanta::telegram
