#pragma once

// Helpers of the core tests: failures that hold even when the tests run as
// root. Scratch folders and file helpers come from tests/support.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/files.h"
#include "support/scratch_folder.h"

namespace orvanta::testing {

// The failure text of work run in a child process as the unprivileged user
// "nobody" (when we are root), so permission checks hold; nothing when it
// succeeded. Folders that the child must reach are opened to it by the caller.
inline std::optional<std::string> failure_as_unprivileged_user(const std::function<void()>& work)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string outcome = "ok";
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            outcome = "!could not drop privileges";
        } else {
            try {
                work();
            } catch (const std::exception& error) {
                outcome = std::string("!") + error.what();
            }
        }
        const ssize_t ignored = ::write(channel[1], outcome.data(), outcome.size());
        static_cast<void>(ignored);
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string outcome;
    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(channel[0], buffer, sizeof buffer)) > 0) {
        outcome.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (outcome == "ok") {
        return std::nullopt;
    }
    if (outcome.empty()) {
        return std::string("child ended without a word");
    }
    return outcome.substr(1);
}

// Caps the size of files this process may write, as a full disk would, and
// lifts the cap again when it goes. Works for root as for anyone.
class FileSizeCap {
public:
    explicit FileSizeCap(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit cap = previous_;
        cap.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &cap);
    }
    FileSizeCap(const FileSizeCap&) = delete;
    FileSizeCap& operator=(const FileSizeCap&) = delete;
    ~FileSizeCap()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previous_handler_);
    }

private:
    struct rlimit previous_ {};
    sighandler_t previous_handler_ = SIG_DFL;
};

}  // namespace orvanta::testing
