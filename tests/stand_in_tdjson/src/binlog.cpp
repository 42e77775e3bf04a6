/*
 * Keeps the session state in one text file, a magic line followed by a JSON object, and reads it
 * back. Reading yields a state only when the header and the required fields fit, so the caller
 * sees damage and absence alike as nothing. The stored key is the digest from key_digest, never
 * the key's own text.
 */
#include "binlog.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "database_file.h"

namespace stand_in {

std::optional<BinlogState> read_binlog(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::stringstream buffer;
    buffer << file.rdbuf();
    const auto text = buffer.str();
    const std::string header = std::string(binlog_magic) + "\n";
    if (!text.starts_with(header)) {
        return std::nullopt;
    }
    // With exceptions turned off, broken JSON parses to a discarded value. That is not an object,
    // so the check below refuses it just as it refuses a missing field.
    const auto body = Json::parse(text.substr(header.size()), nullptr, false);
    if (!body.is_object() || !body.contains("signed_in") || !body["signed_in"].is_boolean() ||
        !body.contains("user_id") || !body["user_id"].is_number_integer() ||
        !body.contains("key") || !body["key"].is_string() || !body.contains("options") ||
        !body["options"].is_object()) {
        return std::nullopt;
    }
    BinlogState state;
    state.signed_in = body["signed_in"].get<bool>();
    state.user_id = body["user_id"].get<std::int64_t>();
    state.key = body["key"].get<std::string>();
    state.options = body["options"];
    return state;
}

void write_binlog(const std::filesystem::path& path, const BinlogState& state)
{
    const Json body = {{"signed_in", state.signed_in},
                       {"user_id", state.user_id},
                       {"key", state.key},
                       {"options", state.options}};
    const auto text = std::string(binlog_magic) + "\n" + dump(body) + "\n";
    // Rewritten in place, as TDLib does, so the lock held on the open file keeps guarding it.
    rewrite_file(path, text);
}

std::string key_digest(const std::string& key)
{
    if (key.empty()) {
        return "";
    }
    std::uint64_t hash = 14695981039346656037ULL;
    for (const unsigned char c : key) {
        hash = (hash ^ c) * 1099511628211ULL;
    }
    // Sixteen hex digits and the closing null; the zero padding keeps the width fixed.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

}  // namespace stand_in
