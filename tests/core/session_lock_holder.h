#pragma once

// Another process that holds a session's lock through the core's own
// SessionLock: a forked child takes it, reports, and keeps it until released
// or killed. The child shares every descriptor of this process, so create
// it while this process holds no lock of the same session. On Windows the
// child is session_lock_holder.exe of the build (tests/windows).

#include <filesystem>
#include <stdexcept>

#ifdef _WIN32

#include <string>

#include "windows/windows_test_support.h"

namespace orvanta::testing {

class SessionLockHolder {
public:
    explicit SessionLockHolder(const std::filesystem::path& session_file)
        : child_(holder_program(), std::filesystem::current_path())
    {
        child_.send(path_text(std::filesystem::absolute(session_file)) + "\n");
        if (child_.read_line() != "held") {
            kill();
            throw std::runtime_error("the child could not take the session lock");
        }
    }
    SessionLockHolder(const SessionLockHolder&) = delete;
    SessionLockHolder& operator=(const SessionLockHolder&) = delete;
    ~SessionLockHolder() { release(); }

    // The child lets go and ends normally.
    void release()
    {
        child_.close_input();
        child_.wait(10000);
    }
    // The child dies without letting go itself.
    void kill()
    {
        child_.kill();
        child_.wait(10000);
    }

private:
    // Beside the test program, or in the build's bin/ beside the stand-in's
    // folder, where the tests over the stand-in live.
    static std::filesystem::path holder_program()
    {
        const std::filesystem::path folder = windows_testing::program_folder();
        const std::filesystem::path beside = folder / "session_lock_holder.exe";
        return std::filesystem::exists(beside)
                   ? beside
                   : folder.parent_path() / "bin" / "session_lock_holder.exe";
    }

    windows_testing::ChildProcess child_;
};

}  // namespace orvanta::testing

#else

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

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

#endif
