#pragma once

// Session databases of the stand-in libtdjson, as loginkit leaves them, and
// session texts made from them: plain C++, so the tests of every platform
// make them alike.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/session_store.h"
#include "core/session_text.h"

namespace orvanta::testing {

// The stand-in's session database (see tests/stand_in_tdjson/README.md).
inline std::string stand_in_binlog(bool signed_in, std::int64_t user_id,
                                   const std::optional<std::string>& marker)
{
    nlohmann::json options = nlohmann::json::object();
    if (marker) {
        options[std::string(session_marker_option)] = {{"@type", "optionValueString"},
                                                       {"value", *marker}};
    }
    const nlohmann::json body = {
        {"signed_in", signed_in}, {"user_id", user_id}, {"key", ""}, {"options", options}};
    return "TDLIB-STAND-IN-BINLOG 1\n" + body.dump();
}

inline std::string session_text_with(const std::string& binlog, const std::string& marker)
{
    SessionData session;
    session.api_id = 12345;
    session.marker = marker;
    session.binlog = binlog;
    return encode_session_text(session);
}

}  // namespace orvanta::testing
