#pragma once

// Two TDLib instances on copies of one session make Telegram drop it
// (AUTH_KEY_DUPLICATED), so the desktop program and loginkit hold this lock
// for as long as their client lives. It is a whole-file lock on
// "<session file>.lock" beside the session file: the system releases it when
// the holder closes it or dies, so a crash leaves nothing stale (the empty
// lock file itself stays).

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace orvanta {

// Another process (or another lock object) holds the session.
class SessionInUseError : public std::runtime_error {
public:
    SessionInUseError();
};

class SessionLock {
public:
    // Takes the lock without waiting; throws SessionInUseError when someone
    // holds it. A lock file that cannot be opened or locked for another
    // reason (a read-only folder) leaves the object holding nothing: the
    // program then works as it did without the lock.
    explicit SessionLock(const std::filesystem::path& session_file);
    ~SessionLock();
    SessionLock(const SessionLock&) = delete;
    SessionLock& operator=(const SessionLock&) = delete;

    bool is_held() const { return handle_ != no_handle; }

    static std::filesystem::path lock_file_of(const std::filesystem::path& session_file);

private:
    // A file descriptor, or a Windows HANDLE as its number.
    static constexpr std::intptr_t no_handle = -1;
    std::intptr_t handle_ = no_handle;
};

}  // namespace orvanta
