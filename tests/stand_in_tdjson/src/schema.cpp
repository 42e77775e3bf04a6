#include "schema.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace stand_in {

namespace {

bool is_array_type(const std::string& type)
{
    return type.starts_with("Array<");
}

std::string element_type(const std::string& type)
{
    // "Array<" takes six characters and the closing ">" one more, hence 6 and 7:
    // "Array<Array<int64>>" gives "Array<int64>". Call it only when is_array_type holds.
    return type.substr(6, type.size() - 7);
}

std::string json_kind(const Json& value)
{
    switch (value.type()) {
        case Json::value_t::null:
            return "Null";
        case Json::value_t::boolean:
            return value.get<bool>() ? "True" : "False";
        case Json::value_t::string:
            return "String";
        case Json::value_t::array:
            return "Array";
        case Json::value_t::object:
            return "Object";
        // Signed, unsigned and floating values have separate tags in the library but share one
        // name in the messages.
        default:
            return "Number";
    }
}

std::vector<FieldSpec> read_fields(const Json& list)
{
    std::vector<FieldSpec> fields;
    for (const auto& entry : list) {
        // An entry is [name, type] or [name, type, flag]; without the flag, or with 0, the field
        // is not nullable.
        fields.push_back({entry[0].get<std::string>(), entry[1].get<std::string>(),
                          entry.size() > 2 && entry[2].get<int>() != 0});
    }
    return fields;
}

}  // namespace

const Schema& Schema::get()
{
    // Never destroyed, like the engine: its scheduler thread may still read
    // the schema while the process ends.
    static const Schema& schema = *new Schema([] {
        // A throw in here leaves the static uninitialised, so the next call to get() tries to read
        // the file again.
        std::ifstream file(STAND_IN_SCHEMA_PATH);
        if (!file) {
            throw WorldError(std::string("cannot read the schema ") + STAND_IN_SCHEMA_PATH);
        }
        return Schema(Json::parse(file));
    }());
    return schema;
}

Schema::Schema(const Json& source)
{
    // The source must hold all four sections, because indexing a const Json does not create a
    // missing key.
    for (const auto& [name, fields] : source["classes"].items()) {
        classes_[name] = read_fields(fields);
    }
    for (const auto& [name, members] : source["unions"].items()) {
        unions_[name] = members.get<std::vector<std::string>>();
    }
    for (const auto& [name, function] : source["functions"].items()) {
        functions_[name] = read_fields(function["args"]);
    }
    for (const auto& name : source["sync"]) {
        synchronous_.insert(name.get<std::string>());
    }
}

bool Schema::belongs(const std::string& class_name, const std::string& type) const
{
    // The name of a concrete class is also a type, but it belongs to itself only if the schema
    // defines it.
    if (class_name == type) {
        return classes_.contains(class_name);
    }
    const auto found = unions_.find(type);
    if (found == unions_.end()) {
        return false;
    }
    // The search is one level deep: a member that is itself a union is not expanded.
    for (const auto& member : found->second) {
        if (member == class_name) {
            return true;
        }
    }
    return false;
}

Json Schema::make(const std::string& class_name, Json fields) const
{
    Json value = Json::object();
    value["@type"] = class_name;
    for (auto& [key, member] : fields.items()) {
        // class_name wins over any "@type" among the fields. The fields arrive by value, so their
        // members can be moved out.
        if (key != "@type") {
            value[key] = std::move(member);
        }
    }
    return complete(value, class_name);
}

Json Schema::complete(const Json& value, const std::string& type) const
{
    return complete_value(value, type, type);
}

// where is only a label for error messages: the root type at first, then "class.field" for the
// field being completed. Array elements keep the label of their array. Scalar types are handled
// before the general null test, since a null scalar becomes its default while a null object stays
// null.
Json Schema::complete_value(const Json& value, const std::string& type,
                            const std::string& where) const
{
    if (is_array_type(type)) {
        if (value.is_null()) {
            return Json::array();
        }
        if (!value.is_array()) {
            throw WorldError(where + ": expected an array");
        }
        Json out = Json::array();
        for (const auto& element : value) {
            // A null element is kept as null rather than turned into the element type's default,
            // so an array of numbers can hold null here although a lone null number becomes 0.
            out.push_back(element.is_null() ? Json()
                                            : complete_value(element, element_type(type), where));
        }
        return out;
    }
    if (type == "number") {
        if (value.is_number()) {
            return value;
        }
        // Reached only by values that are not JSON numbers; whatever as_int can read becomes a
        // real number.
        if (const auto number = as_int(value)) {
            return *number;
        }
        if (value.is_null()) {
            return 0;
        }
        throw WorldError(where + ": expected a number");
    }
    if (type == "int64") {
        if (value.is_null()) {
            return "0";
        }
        if (const auto number = as_int(value)) {
            // The number is always rewritten as text, so 42 comes out as "42".
            return std::to_string(*number);
        }
        throw WorldError(where + ": expected a 64-bit number");
    }
    if (type == "string" || type == "bytes") {
        if (value.is_string()) {
            return value;
        }
        if (value.is_null()) {
            return "";
        }
        throw WorldError(where + ": expected a string");
    }
    if (type == "boolean") {
        if (value.is_boolean()) {
            return value;
        }
        if (value.is_null()) {
            return false;
        }
        throw WorldError(where + ": expected true or false");
    }
    if (value.is_null()) {
        return value;
    }
    if (type == "formattedText" && value.is_string()) {
        // The string is wrapped and sent round again to gain the remaining fields. The second pass
        // sees an object, so this branch cannot repeat.
        return complete_value(Json{{"@type", "formattedText"}, {"text", value}}, type, where);
    }
    if (!value.is_object()) {
        throw WorldError(where + ": expected an object of " + type);
    }
    std::string class_name = type_of(value);
    if (class_name.empty()) {
        // Without "@type" the class must be unambiguous: either the declared type is itself a
        // class, or it is a union with exactly one member.
        const auto members = unions_.find(type);
        if (classes_.contains(type)) {
            class_name = type;
        } else if (members != unions_.end() && members->second.size() == 1) {
            class_name = members->second.front();
        } else {
            throw WorldError(where + ": \"@type\" is needed to choose a " + type);
        }
    }
    if (!belongs(class_name, type)) {
        throw WorldError(where + ": " + class_name + " is not a " + type);
    }
    const auto& fields = classes_.at(class_name);
    // The result is built from the schema's field list, so an unknown member would vanish without
    // a trace if it were not refused here.
    for (const auto& [key, member] : value.items()) {
        bool known = key == "@type";
        for (const auto& field : fields) {
            known = known || field.name == key;
        }
        if (!known) {
            throw WorldError(where + ": " + class_name + " has no field \"" + key + "\"");
        }
    }
    Json out = Json::object();
    out["@type"] = class_name;
    for (const auto& field : fields) {
        const auto found = value.find(field.name);
        // An explicit null in a field that is not nullable counts as absent and takes the default.
        if (found != value.end() && !(found->is_null() && !field.nullable)) {
            out[field.name] = complete_value(*found, field.type, class_name + "." + field.name);
        } else {
            out[field.name] = default_value(field.type, field.nullable);
        }
    }
    return out;
}

Json Schema::default_value(const std::string& type, bool nullable) const
{
    // Null for nullable fields also keeps defaults shallow, as nothing is built below them. The
    // scalar defaults that follow match those complete_value gives for null.
    if (nullable) {
        return nullptr;
    }
    if (is_array_type(type)) {
        return Json::array();
    }
    if (type == "number") {
        return 0;
    }
    if (type == "int64") {
        return "0";
    }
    if (type == "string" || type == "bytes") {
        return "";
    }
    if (type == "boolean") {
        return false;
    }
    return default_object(type);
}

Json Schema::default_object(const std::string& type) const
{
    {
        std::lock_guard lock(defaults_mutex_);
        if (const auto found = defaults_.find(type); found != defaults_.end()) {
            return found->second;
        }
    }
    // A class that (through required fields) contains itself ends the chain with null. The
    // classes being made live in the outermost call; the thread keeps only a plain pointer to
    // them, since a thread_local object with a destructor corrupts the heap at a thread's end
    // with mingw-w64 (see keep_for_this_thread in engine.h).
    thread_local std::unordered_set<std::string>* in_progress = nullptr;
    std::unordered_set<std::string> outermost;
    struct Chain {
        std::unordered_set<std::string>*& current;
        bool owner;
        ~Chain()
        {
            if (owner) {
                current = nullptr;
            }
        }
    } chain{in_progress, in_progress == nullptr};
    if (chain.owner) {
        in_progress = &outermost;
    }
    if (!in_progress->insert(type).second) {
        return nullptr;
    }
    std::string class_name = type;
    if (const auto members = unions_.find(type); members != unions_.end()) {
        class_name = members->second.front();
    }
    auto value = complete_value(Json{{"@type", class_name}}, type, type);
    in_progress->erase(type);
    std::lock_guard lock(defaults_mutex_);
    defaults_.emplace(type, value);
    return value;
}

std::optional<std::string> Schema::check_request(const Json& request) const
{
    if (!request.is_object()) {
        return "Expected Object, got " + json_kind(request);
    }
    const auto type = request.find("@type");
    if (type == request.end()) {
        return "Can't find field \"@type\"";
    }
    if (!type->is_string()) {
        return "Field \"@type\" must be of type String";
    }
    const std::string& method = type->get_ref<const std::string&>();
    const auto function = functions_.find(method);
    if (function == functions_.end()) {
        return "Unknown class \"" + method + "\"";
    }
    // The method is passed as the class name too, which is how check_fields recognises the top
    // level of the request.
    return check_fields(request, function->second, method, method);
}

std::optional<std::string> Schema::check_fields(const Json& object,
                                                const std::vector<FieldSpec>& fields,
                                                const std::string& class_name,
                                                const std::string& method) const
{
    // TDLib skips members it does not know, so a misspelt name would quietly send the default;
    // the stand-in refuses it instead.
    for (const auto& member : object.items()) {
        const std::string& key = member.key();
        // This check also serves nested objects, so "@extra" is let through at every depth.
        if (key == "@type" || key == "@extra") {
            continue;
        }
        const bool declared =
            std::any_of(fields.begin(), fields.end(),
                        [&](const FieldSpec& field) { return field.name == key; });
        if (!declared) {
            return class_name == method
                       ? "Unknown field \"" + key + "\" in request \"" + method + "\""
                       : "Unknown field \"" + key + "\" of class \"" + class_name +
                             "\" in request \"" + method + "\"";
        }
    }
    for (const auto& field : fields) {
        // An absent field is no problem; only the members that were sent are checked.
        if (const auto found = object.find(field.name); found != object.end()) {
            if (auto problem = check_value(*found, field.type, method)) {
                return problem;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> Schema::check_value(const Json& value, const std::string& type,
                                               const std::string& method) const
{
    // Null passes for every type, including array elements, which come back through this method.
    if (value.is_null()) {
        return std::nullopt;
    }
    if (is_array_type(type)) {
        if (!value.is_array()) {
            return "Expected Array, got " + json_kind(value);
        }
        for (const auto& element : value) {
            if (auto problem = check_value(element, element_type(type), method)) {
                return problem;
            }
        }
        return std::nullopt;
    }
    if (type == "number" || type == "int64") {
        // Conversions are looser than in complete_value: a boolean or a string of digits such as
        // "12" passes as a number, and a number passes as a boolean below.
        if (value.is_number() || value.is_boolean()) {
            return std::nullopt;
        }
        if (value.is_string()) {
            if (as_int(value)) {
                return std::nullopt;
            }
            return "Can't parse \"" + value.get<std::string>() + "\" as number";
        }
        return "Expected Number, got " + json_kind(value);
    }
    if (type == "string" || type == "bytes") {
        return value.is_string()
                   ? std::nullopt
                   : std::optional<std::string>("Expected String, got " + json_kind(value));
    }
    if (type == "boolean") {
        return value.is_boolean() || value.is_number()
                   ? std::nullopt
                   : std::optional<std::string>("Expected Boolean, got " + json_kind(value));
    }
    if (!value.is_object()) {
        return "Expected Object, got " + json_kind(value);
    }
    std::string class_name = type_of(value);
    if (class_name.empty()) {
        // Only a concrete class can be implied. A union needs "@type" even if it has a single
        // member, unlike in complete_value.
        if (!classes_.contains(type)) {
            return "Can't find field \"@type\"";
        }
        class_name = type;
    }
    // Tested before membership so that a name missing from the schema and a known class in the
    // wrong place get different messages.
    if (!classes_.contains(class_name)) {
        return "Unknown class \"" + class_name + "\"";
    }
    if (!belongs(class_name, type)) {
        return "Wrong class \"" + class_name + "\" for " + type;
    }
    return check_fields(value, classes_.at(class_name), class_name, method);
}

}  // namespace stand_in
