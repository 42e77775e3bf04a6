/*
 * Mounts a size-limited tmpfs over a scratch folder, so tests can meet a full or read-only disk.
 * The mount namespace is set up once during static initialisation, and its outcome is kept for the
 * skip check and the constructor.
 */
#include "support/small_disk.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace orvanta::testing {
namespace {

// Entered once as the test program loads: a private mount namespace, so
// mounts made by the test stay inside the process.
std::optional<std::string> enter_own_mount_namespace()
{
    if (::unshare(CLONE_NEWNS) != 0) {
        return std::string("unshare: ") + std::strerror(errno);
    }
    // A new namespace inherits shared propagation from the old one; without this recursive change,
    // later mounts could still spread outside.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    }
    return std::nullopt;
}

const std::optional<std::string> own_namespace_failure = enter_own_mount_namespace();

}  // namespace

std::optional<std::string> SmallDisk::unavailable_reason()
{
    return own_namespace_failure;
}

SmallDisk::SmallDisk(std::uint64_t bytes, bool read_only)
{
    if (own_namespace_failure) {
        throw std::runtime_error("no small disk: " + *own_namespace_failure);
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    const unsigned long flags = read_only ? MS_RDONLY : 0;
    if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", flags, options.c_str()) != 0) {
        throw std::runtime_error(std::string("mount tmpfs: ") + std::strerror(errno));
    }
}

// Runs before folder_ is destroyed, so the scratch folder is already uncovered when it is removed;
// the lazy detach works even while files are open.
SmallDisk::~SmallDisk()
{
    ::umount2(folder_.path().c_str(), MNT_DETACH);
}

std::uint64_t SmallDisk::free_bytes() const
{
    struct statvfs info {};
    if (::statvfs(path().c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

void SmallDisk::fill_until(std::uint64_t left, const std::string& name)
{
    const std::uint64_t free = free_bytes();
    if (free <= left) {
        return;
    }
    std::ofstream out(path() / name, std::ios::binary | std::ios::app);
    const std::vector<char> block(64 * 1024, 'f');
    // With 200000 bytes free and 50000 to leave, this writes 65536, 65536 and 18928 bytes; a
    // failed write ends the loop early.
    for (std::uint64_t rest = free - left; rest > 0 && out;) {
        const auto chunk = std::min<std::uint64_t>(rest, block.size());
        out.write(block.data(), static_cast<std::streamsize>(chunk));
        rest -= chunk;
    }
}

}  // namespace orvanta::testing
