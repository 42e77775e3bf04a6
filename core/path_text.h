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

// The path for a C library that opens files by a narrow name only. On Linux
// that is the UTF-8 text. On Windows a narrow name is read in the ANSI code
// page by one function and as UTF-8 by another (libxlsxwriter does both), so
// only ASCII reads the same everywhere: an ASCII path is given as it is,
// otherwise its existing folder in the short 8.3 form with the name after
// it. Throws std::runtime_error, with a Russian description, when no ASCII
// form exists (short names turned off on that drive, or a name that is not
// ASCII itself).
std::string narrow_library_path(const std::filesystem::path& path);

}  // namespace orvanta
