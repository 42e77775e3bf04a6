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

#include "support/files.h"
#include "support/stand_in_session.h"

namespace orvanta::testing {

// Points the stand-in at a world file for the clients created from now on.
inline void use_world(const std::filesystem::path& file, const nlohmann::json& world)
{
    write_file(file, world.dump(2));
#ifdef _WIN32
    ::_wputenv_s(L"ORVANTA_STAND_IN_WORLD", file.c_str());
#else
    ::setenv("ORVANTA_STAND_IN_WORLD", file.c_str(), 1);
#endif
}

}  // namespace orvanta::testing
