#pragma once

#include <filesystem>
#include <optional>

#include "core/settings_file.h"

namespace orvanta {
class CredentialProtector;
}

namespace loginkit {

// The settings as the desktop program loads them, or nothing when the file
// is missing, unreadable, empty, not UTF-8, starts with a byte-order mark or
// is not a JSON object: the tool then stops before asking anything.
std::optional<orvanta::Settings> read_tool_settings(const std::filesystem::path& file,
                                                    const orvanta::CredentialProtector& protector);

}  // namespace loginkit
