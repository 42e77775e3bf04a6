/*
 * Guards the database file with an advisory flock and rewrites it through a second descriptor. The
 * lock belongs to the open descriptor kept in handle_, so it lasts until release() closes that
 * descriptor. Truncating and writing the same inode leaves the lock in force.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <stdexcept>

#include "database_file.h"

namespace stand_in {

DatabaseLock::Result DatabaseLock::lock(const std::filesystem::path& file)
{
    // Drop an earlier lock first: a fresh open of the same file would conflict with our own flock.
    release();
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return Result::failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Result::in_use;
    }
    handle_ = fd;
    return Result::locked;
}

void DatabaseLock::release()
{
    if (is_held()) {
        ::close(static_cast<int>(handle_));
        handle_ = no_handle;
    }
}

void rewrite_file(const std::filesystem::path& file, const std::string& text)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + file.string());
    }
    const auto written = ::write(fd, text.data(), text.size());
    const bool ok = written == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

}  // namespace stand_in
