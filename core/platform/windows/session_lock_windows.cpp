#include "core/platform/windows/windows_text.h"
#include "core/session_lock.h"

namespace orvanta {

SessionLock::SessionLock(const std::filesystem::path& session_file)
{
    // The file is shared so that a virus scanner opening it is no conflict;
    // the byte-range lock is what excludes a second holder.
    const HANDLE file = CreateFileW(lock_file_of(session_file).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    OVERLAPPED whole_file = {};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &whole_file)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION) {
            throw SessionInUseError();
        }
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
}

SessionLock::~SessionLock()
{
    // Closing the handle releases the lock.
    if (is_held()) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    }
}

}  // namespace orvanta
