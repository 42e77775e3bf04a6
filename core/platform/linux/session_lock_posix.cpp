#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/session_lock.h"

namespace orvanta {

SessionLock::SessionLock(const std::filesystem::path& session_file)
{
    // Read-only access is enough for flock; O_NOFOLLOW keeps a planted link
    // from creating a file elsewhere.
    const int fd = ::open(lock_file_of(session_file).c_str(),
                          O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return;
    }
    // flock belongs to the open file description: a second open, even in
    // this process, conflicts, and the child of a fork shares only ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            throw SessionInUseError();
        }
        return;
    }
    handle_ = fd;
}

SessionLock::~SessionLock()
{
    if (is_held()) {
        ::close(static_cast<int>(handle_));
    }
}

}  // namespace orvanta
