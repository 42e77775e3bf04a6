/*
 * Converts paths through char8_t strings, which std::filesystem defines as UTF-8, so the narrow
 * code page plays no part in it.
 */
#include "core/path_text.h"

namespace orvanta {

std::string path_text(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path path_from_text(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string quoted(const std::filesystem::path& path)
{
    return "«" + path_text(path) + "»";
}

}  // namespace orvanta
