#pragma once

// TDLib 1.8.65's classes, unions and functions as the stand-in needs them: to complete partial
// objects with every field, to spell int64 as strings, and to refuse requests TDLib's JSON parser
// would refuse.

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "json_util.h"

namespace stand_in {

struct FieldSpec {
    std::string name;
    std::string type;  // number | int64 | string | bytes | boolean | Array<...> | class | union
    bool nullable = false;
};

class Schema {
public:
    // The schema of the build, read once; throws WorldError when the file is missing.
    static const Schema& get();

    bool is_function(const std::string& name) const { return functions_.contains(name); }
    bool is_synchronous(const std::string& name) const { return synchronous_.contains(name); }

    // A complete object of `type` (a class or union) from a partial one: missing fields take their
    // defaults, members keep the schema's order after "@type", int64 numbers become strings and a
    // plain string stands for a formattedText. Throws WorldError on a member the class does not
    // have.
    Json complete(const Json& value, const std::string& type) const;
    Json make(const std::string& class_name, Json fields = Json::object()) const;

    // Why TDLib's JSON parser would refuse this request, or nothing when it is well formed.
    // Stricter than TDLib in one point: a member that the schema does not declare for the request
    // or for a nested object ("@type" and "@extra" aside) is refused, where TDLib would skip it.
    std::optional<std::string> check_request(const Json& request) const;

private:
    explicit Schema(const Json& source);
    Json complete_value(const Json& value, const std::string& type, const std::string& where) const;
    Json default_value(const std::string& type, bool nullable) const;
    Json default_object(const std::string& type) const;
    std::optional<std::string> check_value(const Json& value, const std::string& type,
                                           const std::string& method) const;
    std::optional<std::string> check_fields(const Json& object,
                                            const std::vector<FieldSpec>& fields,
                                            const std::string& class_name,
                                            const std::string& method) const;
    bool belongs(const std::string& class_name, const std::string& type) const;

    std::unordered_map<std::string, std::vector<FieldSpec>> classes_;
    std::unordered_map<std::string, std::vector<std::string>> unions_;
    std::unordered_map<std::string, std::vector<FieldSpec>> functions_;
    std::unordered_set<std::string> synchronous_;
    mutable std::mutex defaults_mutex_;
    mutable std::unordered_map<std::string, Json>
        defaults_;  // the default object of each class or union
};

}  // namespace stand_in
