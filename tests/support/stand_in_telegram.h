#pragma once

// Helpers of every test over the stand-in libtdjson (core, the desktop
// program, loginkit, the fault tests and the benchmarks): its worlds and its
// session databases, and session texts made from them.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/session_store.h"
#include "core/session_text.h"
#include "support/files.h"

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

// Points the stand-in at a world file for the clients created from now on.
inline void use_world(const std::filesystem::path& file, const nlohmann::json& world)
{
    write_file(file, world.dump(2));
    ::setenv("ORVANTA_STAND_IN_WORLD", file.c_str(), 1);
}

}  // namespace orvanta::testing
