#pragma once

// Paths as UTF-8 text, the same on every platform: what TDLib takes, what a
// workbook cell holds and what a message names.

#include <filesystem>
#include <string>
#include <string_view>

namespace orvanta {

std::string path_text(const std::filesystem::path& path);
std::filesystem::path path_from_text(std::string_view utf8);

// «path», as every message names a file.
std::string quoted(const std::filesystem::path& path);

}  // namespace orvanta
