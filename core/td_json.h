#pragma once

// TDLib's JSON C interface, loaded through the dynamic loader at run time:
// libtdjson.so (found beside the program through its RUNPATH, or first on the
// library path in tests) or tdjson.dll on Windows.

#include <string>

namespace orvanta {

struct TdJsonFunctions {
    int (*create_client_id)() = nullptr;
    void (*send)(int client_id, const char* request) = nullptr;
    // The returned text lives until the next receive; nullptr on time-out.
    const char* (*receive)(double timeout_seconds) = nullptr;
    // Synchronous methods only; the text lives until the next execute.
    const char* (*execute)(const char* request) = nullptr;
};

// The library's file name on this platform.
std::string td_json_library_name();

// Loads the library file (a bare name goes through the loader's search) and
// looks up the four functions. Throws std::runtime_error with a Russian
// description when the file or a function is missing. Never unloads it:
// TDLib keeps threads of its own.
TdJsonFunctions load_td_json_library(const std::string& file_name);

// The process's TDLib: loaded on first use, with TDLib's own log silenced
// before any client exists (at its default level it prints the API hash and
// the phone number). Thread-safe; a failed load is retried by the next call.
const TdJsonFunctions& td_json();

}  // namespace orvanta
