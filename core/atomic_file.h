#pragma once

#include <filesystem>
#include <string_view>

namespace orvanta {

// Writes bytes to a temporary file beside target, checks every write and
// renames it over target, so a failure never destroys the previous file.
// With owner_only the file is created readable and writable by its owner
// alone before the first byte. Throws std::runtime_error with a description.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           bool owner_only);

// A fresh name beside target for a temporary file (same folder, so the final
// rename stays on one file system).
std::filesystem::path temporary_path_beside(const std::filesystem::path& target);

// Moves from over to, replacing it; throws std::runtime_error on failure.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace orvanta
