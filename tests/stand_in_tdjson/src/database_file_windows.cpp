// As core/platform/windows/windows_text.h: the standard library of MinGW may
// have defined NOMINMAX already.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <stdexcept>

#include "database_file.h"

namespace stand_in {

namespace {

// Windows locks are mandatory: the lock covers one byte far past the content,
// so the content can still be rewritten through another handle.
constexpr DWORD lock_offset_high = 0x7FFFFFFF;

std::string path_text(const std::filesystem::path& file)
{
    const auto text = file.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

DatabaseLock::Result DatabaseLock::lock(const std::filesystem::path& file)
{
    release();
    // Open without delete sharing, as TDLib keeps its binlog.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A sharing violation means another handle already open on the file conflicts with this
        // access, so it counts as in use like a refused byte lock.
        return GetLastError() == ERROR_SHARING_VIOLATION ? Result::in_use : Result::failed;
    }
    OVERLAPPED at{};
    at.OffsetHigh = lock_offset_high;
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // Read the error before CloseHandle, which may replace it.
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return error == ERROR_LOCK_VIOLATION ? Result::in_use : Result::failed;
    }
    handle_ = reinterpret_cast<std::intptr_t>(handle);
    return Result::locked;
}

void DatabaseLock::release()
{
    if (is_held()) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = no_handle;
    }
}

void rewrite_file(const std::filesystem::path& file, const std::string& text)
{
    // Both share flags are needed here, because the handle that holds the lock has read and write
    // access.
    const HANDLE handle =
        CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot write " + path_text(file));
    }
    DWORD written = 0;
    // OPEN_ALWAYS keeps old content, so SetEndOfFile at the initial position 0 empties the file
    // before the write.
    const bool ok =
        SetEndOfFile(handle) &&
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size() && FlushFileBuffers(handle);
    CloseHandle(handle);
    if (!ok) {
        throw std::runtime_error("cannot write " + path_text(file));
    }
}

}  // namespace stand_in
