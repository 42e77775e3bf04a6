#include <stdexcept>
#include <string>

#include "core/path_text.h"
#include "core/platform/windows/windows_text.h"
#include "core/session_digest.h"
#include "core/session_folder.h"

namespace orvanta {

namespace {

// A live TDLib keeps its binlog open without delete sharing.
bool is_in_use(const std::filesystem::path& binlog)
{
    const HANDLE file = CreateFileW(binlog.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION;
    }
    CloseHandle(file);
    return false;
}

}  // namespace

std::filesystem::path system_temporary_folder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        throw std::runtime_error("Не удалось определить временную папку: " +
                                 windows_error_text(GetLastError()));
    }
    return std::filesystem::path(std::wstring(buffer, length));
}

std::filesystem::path make_private_folder(const std::filesystem::path& root,
                                          std::string_view prefix)
{
    // A new folder under the user's Temp inherits its user-only access list.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto folder = root / (std::string(prefix) + random_hex(6));
        if (CreateDirectoryW(folder.c_str(), nullptr)) {
            return folder;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    throw std::runtime_error("Не удалось создать временную папку сессии в " + quoted(root) + ": " +
                             windows_error_text(GetLastError()));
}

InUseMark::InUseMark(const std::filesystem::path& folder)
    : handle_(reinterpret_cast<std::intptr_t>(
          CreateFileW((folder / std::string(in_use_mark_name)).c_str(), GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL, nullptr)))
{
    // Open, the mark refuses the exclusive opening that is_in_use tries.
    if (reinterpret_cast<HANDLE>(handle_) == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("Не удалось пометить временную папку сессии " + quoted(folder) +
                                 ": " + windows_error_text(GetLastError()));
    }
}

InUseMark::~InUseMark()
{
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool is_abandoned_session_folder(const std::filesystem::path& folder)
{
    // Another user's folder cannot be removed anyway; that failure is skipped.
    if (is_in_use(folder / std::string(in_use_mark_name))) {
        return false;
    }
    for (const char* name : {"td.binlog", "td_test.binlog"}) {
        if (is_in_use(folder / "db" / name)) {
            return false;
        }
    }
    return true;
}

}  // namespace orvanta
