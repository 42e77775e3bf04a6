#pragma once

// Another process that holds a session's lock through the core's own
// SessionLock: a forked child takes it, reports, and keeps it until released
// or killed. The child shares every descriptor of this process, so create
// it while this process holds no lock of the same session.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "core/session_lock.h"

namespace orvanta::testing {

class SessionLockHolder {
public:
    explicit SessionLockHolder(const std::filesystem::path& session_file)
    {
        int ready[2];
        int release[2];
        if (::pipe(ready) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (::pipe(release) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            throw std::runtime_error("pipe failed");
        }
        child_ = ::fork();
        if (child_ < 0) {
            for (const int end : {ready[0], ready[1], release[0], release[1]}) {
                ::close(end);
            }
            throw std::runtime_error("fork failed");
        }
        if (child_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            hold(session_file, ready[1], release[0]);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        char answer = 'n';
        const bool answered = ::read(ready[0], &answer, 1) == 1;
        ::close(ready[0]);
        if (!answered || answer != 'y') {
            stop(SIGKILL);
            throw std::runtime_error("the child could not take the session lock");
        }
    }
    SessionLockHolder(const SessionLockHolder&) = delete;
    SessionLockHolder& operator=(const SessionLockHolder&) = delete;
    ~SessionLockHolder() { stop(0); }

    // The child lets go and ends normally.
    void release() { stop(0); }
    // The child dies without letting go itself.
    void kill() { stop(SIGKILL); }

private:
    [[noreturn]] static void hold(const std::filesystem::path& session_file, int ready, int release)
    {
        char answer = 'n';
        try {
            SessionLock lock(session_file);
            answer = lock.is_held() ? 'y' : 'n';
            if (::write(ready, &answer, 1) == 1 && answer == 'y') {
                char ignored;
                (void)::read(release, &ignored, 1);  // the end of the pipe
            }
        } catch (...) {
            (void)::write(ready, &answer, 1);
        }
        ::_exit(0);
    }

    void stop(int signal)
    {
        if (child_ <= 0) {
            return;
        }
        if (signal != 0) {
            ::kill(child_, signal);
        }
        ::close(release_);
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
    }

    pid_t child_ = -1;
    int release_ = -1;
};

}  // namespace orvanta::testing
