/*
 * Writes a file by way of a randomly named neighbour: create it, write it, flush it to disk, close
 * it, rename it over the target and flush the folder. The order matters, since a rename ahead of
 * the flush could leave an empty or partial file after a crash. TemporaryFile owns the descriptor
 * and the name, so a failure before the rename removes the neighbour and leaves the target as it
 * was.
 */
#include "core/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/file_failure.h"
#include "core/path_text.h"

namespace orvanta {

namespace {

[[noreturn]] void fail(const std::string& what, int error)
{
    throw_file_failure(what, errno_code(error));
}

// Closes the temporary file and removes it unless it was renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::filesystem::path& target, bool owner_only)
        : target_(target)
    {
        // The umask still narrows 0666. The mode applies from creation, so no later chmod is
        // needed.
        const mode_t mode = owner_only ? S_IRUSR | S_IWUSR : 0666;
        for (int attempt = 0; attempt < 16; ++attempt) {
            path_ = temporary_path_beside(target);
            // O_EXCL refuses an existing entry; a taken name gives EEXIST and another is tried, up
            // to 16 in all, while a different error ends the loop.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd_ >= 0) {
                return;
            }
            if (errno != EEXIST) {
                break;
            }
        }
        // Saved first, as building the message may change errno.
        const int error = errno;
        fail("не удалось создать временный файл " + quoted(path_), error);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        if (!kept_) {
            ::unlink(path_.c_str());
        }
    }

    void write_all(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
            if (written < 0) {
                // Interrupted before a byte was written, so the same bytes are tried again; a
                // short write below drops just what was taken.
                if (errno == EINTR) {
                    continue;
                }
                const int error = errno;
                fail("не удалось записать файл " + quoted(target_), error);
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void sync_and_close()
    {
        if (::fsync(fd_) != 0) {
            const int error = errno;
            fail("не удалось сбросить на диск файл " + quoted(target_), error);
        }
        // Given up before close, so the destructor does not close the same number again when close
        // reports an error.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) {
            const int error = errno;
            fail("не удалось закрыть файл " + quoted(target_), error);
        }
    }

    void move_to(const std::filesystem::path& target)
    {
        // kept_ is set only once the rename has succeeded; if it throws, the destructor still
        // unlinks the temporary file.
        replace_file(path_, target);
        kept_ = true;
    }

private:
    // Failures name the file its user knows, not the temporary one.
    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;
    bool kept_ = false;
};

// Makes the rename durable; the new content is already in place, so a
// failure here is not worth failing the save for.
void sync_folder_of(const std::filesystem::path& target)
{
    std::filesystem::path folder = target.parent_path();
    // A bare name such as "x.xlsx" has an empty parent, which means the current folder.
    if (folder.empty()) {
        folder = ".";
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           bool owner_only)
{
    // A file that its user made read-only is not replaced, although the
    // rename alone would be allowed by the folder's permissions.
    if (::faccessat(AT_FDCWD, target.c_str(), F_OK, AT_EACCESS) == 0 &&
        ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        const int error = errno;
        fail("файл " + quoted(target) + " защищён от записи", error);
    }
    TemporaryFile temporary(target, owner_only);
    temporary.write_all(bytes);
    temporary.sync_and_close();
    temporary.move_to(target);
    sync_folder_of(target);
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int error = errno;
        fail("не удалось заменить файл " + quoted(to), error);
    }
}

}  // namespace orvanta
