#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/session_folder.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace orvanta {
namespace {

using testing::ScratchFolder;

bool present(const std::filesystem::path& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

// Another process holding a lock on a file, as a running TDLib holds its
// binlog, until the holder is dropped.
class LockHolder {
public:
    enum class Kind { record, whole_file };

    LockHolder(const std::filesystem::path& file, Kind kind)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(release_) != 0) {
            throw std::runtime_error("pipe failed");
        }
        child_ = ::fork();
        if (child_ == 0) {
            const int fd = ::open(file.c_str(), O_RDWR);
            bool locked = false;
            if (kind == Kind::record) {
                struct flock lock {};
                lock.l_type = F_WRLCK;
                lock.l_whence = SEEK_SET;
                locked = fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0;
            } else {
                locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
            }
            const char answer = locked ? 'y' : 'n';
            (void)!::write(ready[1], &answer, 1);
            char ignored;
            (void)!::read(release_[0], &ignored, 1);
            ::_exit(0);
        }
        char answer = 'n';
        (void)!::read(ready[0], &answer, 1);
        ::close(ready[0]);
        ::close(ready[1]);
        if (answer != 'y') {
            throw std::runtime_error("the child could not lock the file");
        }
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder()
    {
        (void)!::write(release_[1], "x", 1);
        ::waitpid(child_, nullptr, 0);
        ::close(release_[0]);
        ::close(release_[1]);
    }

private:
    pid_t child_ = -1;
    int release_[2] = {-1, -1};
};

// A folder as a killed run leaves it behind.
std::filesystem::path leftover(const std::filesystem::path& root, const std::string& name)
{
    const auto folder = root / name;
    std::filesystem::create_directories(folder / "db");
    std::filesystem::create_directories(folder / "files");
    testing::write_file(folder / "db" / "td.binlog", "binlog");
    return folder;
}

TEST(SessionFolderTest, IsPrivateHasItsPartsAndGoesAway)
{
    ScratchFolder scratch;
    std::filesystem::path path;
    {
        SessionFolder folder(scratch.path());
        path = folder.path();
        EXPECT_EQ(path.parent_path(), scratch.path());
        EXPECT_TRUE(path.filename().string().starts_with("orvanta-session-"));
        EXPECT_EQ(testing::mode_of(path), 0700u);
        EXPECT_TRUE(std::filesystem::is_directory(folder.database_directory()));
        EXPECT_TRUE(std::filesystem::is_directory(folder.files_directory()));
        testing::write_file(folder.database_directory() / "td.binlog", "secret");
    }
    EXPECT_FALSE(present(path));
}

TEST(SessionFolderTest, TwoFoldersNeverShareAName)
{
    ScratchFolder scratch;
    SessionFolder first(scratch.path());
    SessionFolder second(scratch.path());
    EXPECT_NE(first.path(), second.path());
}

TEST(SessionFolderTest, SystemTemporaryFolderIsTmpWhateverTheEnvironmentSays)
{
    EXPECT_EQ(system_temporary_folder(), std::filesystem::path("/tmp"));
}

TEST(SessionFolderTest, MissingRootFailsWithAReason)
{
    ScratchFolder scratch;
    try {
        SessionFolder folder(scratch / "absent");
        FAIL() << "made a folder below a missing root";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Не удалось создать временную папку сессии"),
                  std::string::npos);
    }
}

TEST(SessionFolderTest, LeftoversOfKilledRunsAreRemovedButLiveOnesStay)
{
    ScratchFolder scratch;
    const auto abandoned = leftover(scratch.path(), "orvanta-session-killed1");
    const auto empty_one = scratch / "orvanta-session-killed2";
    std::filesystem::create_directory(empty_one);
    const auto held_by_tdlib = leftover(scratch.path(), "orvanta-session-running1");
    const auto held_whole = leftover(scratch.path(), "orvanta-session-running2");
    const auto foreign = leftover(scratch.path(), "something-else");
    std::filesystem::create_directory(scratch / "target");
    std::filesystem::create_directory_symlink(scratch / "target", scratch / "orvanta-session-link");

    {
        LockHolder record_lock(held_by_tdlib / "db" / "td.binlog", LockHolder::Kind::record);
        LockHolder whole_lock(held_whole / "db" / "td.binlog", LockHolder::Kind::whole_file);
        remove_stale_session_folders(scratch.path());

        EXPECT_FALSE(present(abandoned));
        EXPECT_FALSE(present(empty_one));
        EXPECT_TRUE(present(held_by_tdlib / "db" / "td.binlog"));
        EXPECT_TRUE(present(held_whole / "db" / "td.binlog"));
        EXPECT_TRUE(present(foreign));
        EXPECT_TRUE(present(scratch / "orvanta-session-link"));
        EXPECT_TRUE(present(scratch / "target"));
    }
    // Once their programs have ended, the next start cleans them as well.
    remove_stale_session_folders(scratch.path());
    EXPECT_FALSE(present(held_by_tdlib));
    EXPECT_FALSE(present(held_whole));
}

// Between making its folder and TDLib's opening of the restored database, a
// run holds no binlog lock: another run starting then must not take the
// folder for a leftover (its TDLib would find an empty database and the run
// would call the session damaged).
TEST(SessionFolderTest, AFolderStaysWhileItsRunHasNotOpenedTheDatabaseYet)
{
    ScratchFolder scratch;
    std::filesystem::path made;
    {
        const SessionFolder folder(scratch.path());
        made = folder.path();
        testing::write_file(folder.database_directory() / "td.binlog", "restored, not opened");
        remove_stale_session_folders(scratch.path());
        EXPECT_TRUE(present(folder.database_directory() / "td.binlog"));
    }
    EXPECT_FALSE(present(made));
    // A killed run's folder keeps its mark file, unlocked: a leftover.
    const auto killed = leftover(scratch.path(), "orvanta-session-killed");
    testing::write_file(killed / std::string(in_use_mark_name), "");
    remove_stale_session_folders(scratch.path());
    EXPECT_FALSE(present(killed));
}

}  // namespace
}  // namespace orvanta
