#pragma once

// Whole-file reads and writes, folder listings and permission bits for tests.
// Each throws std::runtime_error when the file system refuses, so a test
// never compares against the empty text of a file it could not read.

#include <filesystem>
#include <string>
#include <vector>

namespace orvanta::testing {

// The file's bytes, exactly as stored.
std::string read_file(const std::filesystem::path& file);

// Replaces the file's content with the bytes, creating it when missing.
void write_file(const std::filesystem::path& file, const std::string& bytes);

// Names of the entries directly inside the folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Permission bits (with set-user-id, set-group-id and sticky) of the file or
// folder itself, not of what a link points at.
unsigned int mode_of(const std::filesystem::path& file);

}  // namespace orvanta::testing
