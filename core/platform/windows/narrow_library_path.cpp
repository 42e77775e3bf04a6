/*
 * Turns a path into narrow text made of ASCII characters only, which reads the same in UTF-8 and
 * in the ANSI code pages. Other paths are retried with the folder's short name, and refused if
 * that does not help.
 */
#include <algorithm>
#include <stdexcept>

#include "core/path_text.h"
#include "core/platform/windows/windows_text.h"

namespace orvanta {
namespace {

bool is_ascii(std::wstring_view text)
{
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
}

std::wstring short_form(const std::filesystem::path& folder)
{
    std::wstring shortened(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetShortPathNameW(folder.c_str(), shortened.data(),
                                               static_cast<DWORD>(shortened.size()));
        if (length == 0) {
            throw std::runtime_error("Не удалось получить короткое имя папки " + quoted(folder) +
                                     ": " + windows_error_text(GetLastError()));
        }
        // On success the length excludes the final zero; when the buffer is too small it includes
        // it. A 300-character result first returns 301, and the second pass returns 300, which
        // fits.
        if (length < shortened.size()) {
            shortened.resize(length);
            return shortened;
        }
        shortened.resize(length);
    }
}

}  // namespace

std::string narrow_library_path(const std::filesystem::path& path)
{
    if (is_ascii(path.native())) {
        return utf8_from_wide(path.native());
    }
    // Only the folder is shortened, so the file itself need not exist yet; a non-ASCII file name
    // is therefore still refused.
    const std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
    const std::filesystem::path shortened = std::filesystem::path(short_form(folder)) / path.filename();
    if (!is_ascii(shortened.native())) {
        throw std::runtime_error(
            "Путь " + quoted(path) +
            " нельзя передать библиотеке книг Excel: у папки нет короткого имени латинскими "
            "буквами. Перенесите рабочую папку в папку с латинским именем.");
    }
    return utf8_from_wide(shortened.native());
}

}  // namespace orvanta
