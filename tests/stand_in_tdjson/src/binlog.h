#pragma once

// The stand-in's session database: a text file named like TDLib's, holding the signed-in state and
// the stored options. A file that is not exactly this format is treated as TDLib treats a damaged
// binlog.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "json_util.h"

namespace stand_in {

inline constexpr const char* binlog_magic = "TDLIB-STAND-IN-BINLOG 1";

struct BinlogState {
    bool signed_in = false;
    std::int64_t user_id = 0;
    std::string key;                // key_digest of the database encryption key
    Json options = Json::object();  // name → OptionValue
};

// Nothing when the file is missing, empty, damaged or not in this format.
std::optional<BinlogState> read_binlog(const std::filesystem::path& path);

// Writes the file (owner-only); throws std::runtime_error.
void write_binlog(const std::filesystem::path& path, const BinlogState& state);

// "" for an empty key, else a digest of the key's text.
std::string key_digest(const std::string& key);

}  // namespace stand_in
