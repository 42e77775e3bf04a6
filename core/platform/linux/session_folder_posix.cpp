#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/path_text.h"
#include "core/session_folder.h"

namespace orvanta {

namespace {

// TDLib locks its binlog with fcntl record locks, which F_GETLK reports for
// other processes; a whole-file flock is probed as well. (Closing this
// descriptor drops fcntl locks of this very process, but no client of ours
// runs on a leftover folder.)
bool is_locked(const std::filesystem::path& binlog)
{
    const int fd = ::open(binlog.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 0;
    probe.l_len = 0;
    bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    if (!locked) {
        locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }
    ::close(fd);
    return locked;
}

}  // namespace

std::filesystem::path system_temporary_folder()
{
    return P_tmpdir;
}

std::filesystem::path make_private_folder(const std::filesystem::path& root,
                                          std::string_view prefix)
{
    std::string name = (root / std::string(prefix)).native() + "XXXXXX";
    // mkdtemp makes the folder with mode 0700.
    if (::mkdtemp(name.data()) == nullptr) {
        const int error = errno;
        throw std::runtime_error("Не удалось создать временную папку сессии в " + quoted(root) +
                                 ": " + std::generic_category().message(error));
    }
    return name;
}

InUseMark::InUseMark(const std::filesystem::path& folder)
    : handle_(::open((folder / std::string(in_use_mark_name)).c_str(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{
    // flock, as is_locked probes it: per open file, so this process's own
    // clean-up sees the mark held too.
    if (handle_ < 0 || ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (handle_ >= 0) {
            ::close(static_cast<int>(handle_));
        }
        throw std::runtime_error("Не удалось пометить временную папку сессии " + quoted(folder) +
                                 ": " + std::generic_category().message(error));
    }
}

InUseMark::~InUseMark()
{
    ::close(static_cast<int>(handle_));
}

bool is_abandoned_session_folder(const std::filesystem::path& folder)
{
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::geteuid()) {
        return false;
    }
    if (is_locked(folder / std::string(in_use_mark_name))) {
        return false;
    }
    for (const char* name : {"td.binlog", "td_test.binlog"}) {
        if (is_locked(folder / "db" / name)) {
            return false;
        }
    }
    return true;
}

}  // namespace orvanta
