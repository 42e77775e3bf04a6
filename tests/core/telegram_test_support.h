#pragma once

// Helpers of the Telegram tests: a protector that needs no key file, stand-in
// worlds and stand-in session databases. Scratch folders and file helpers
// come from the core tests.

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/base64.h"
#include "core/core_test_support.h"
#include "core/credential_protector.h"
#include "core/session_store.h"
#include "core/session_text.h"

namespace orvanta::testing {

// Protected form: the prefix, then the text reversed in base64. A value made
// with another "key" (a different tag) cannot be turned back.
class FakeProtector : public CredentialProtector {
public:
    explicit FakeProtector(std::string tag = "k1") : tag_(std::move(tag)) {}

    std::string protect(std::string_view plain) const override
    {
        return std::string(protected_prefix) + tag_ + ":" +
               base64_encode(std::string(plain.rbegin(), plain.rend()));
    }

    std::string unprotect(std::string_view value) const override
    {
        const std::string head = std::string(protected_prefix) + tag_ + ":";
        std::string bytes;
        if (!value.starts_with(head) || !base64_decode(value.substr(head.size()), bytes)) {
            throw CredentialError("Не удалось расшифровать сохранённые данные: ключ не подходит");
        }
        return std::string(bytes.rbegin(), bytes.rend());
    }

private:
    std::string tag_;
};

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
