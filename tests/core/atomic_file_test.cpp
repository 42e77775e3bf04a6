/*
 * Exercises the atomic write, the plain replace and the failure texts against real files, since
 * the promises concern what is left on disk. The recurring pattern is to prepare a target, write
 * over it or make the write fail, then read the target back and list its folder. The content shows
 * whether the target is wholly new or wholly old, and the listing shows whether a temporary file
 * was left behind. Failures are provoked by a size cap, permissions, small disks and impossible
 * paths, and their messages are compared by fragments.
 */
#include "core/atomic_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "core/core_test_support.h"
#include "core/file_failure.h"
#include "support/small_disk.h"

namespace orvanta {
namespace {

using testing::failure_as_unprivileged_user;
using testing::FileSizeCap;
using testing::mode_of;
using testing::names_in;
using testing::read_file;
using testing::ScratchFolder;
using testing::SmallDisk;
using testing::write_file;

// Holds a process-wide umask for one test.
class Umask {
public:
    // umask() returns the mask it replaces, so one call both sets the new mask and saves the old
    // one for the destructor.
    explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
    // A copy would put the old mask back a second time, possibly over a mask set in between.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;
    ~Umask() { ::umask(previous_); }

private:
    mode_t previous_;
};

TEST(AtomicFile, WritesNewFileAndReplacesOldOneLeavingNothingElse)
{
    ScratchFolder folder;
    const auto target = folder / "data.bin";
    // The explicit length keeps the zero byte inside the string: 5 + 1 + 9 = 15 bytes. Without it
    // the string would end after "first", and a write that stops at a zero would go unnoticed.
    const std::string first("first\0with zero", 15);
    write_file_atomically(target, first, false);
    EXPECT_EQ(read_file(target), first);

    write_file_atomically(target, "второй", false);
    EXPECT_EQ(read_file(target), "второй");
    // Empty content is still a write: the old text has to go, and the file itself has to stay.
    write_file_atomically(target, "", false);
    EXPECT_EQ(read_file(target), "");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"data.bin"});
}

TEST(AtomicFile, OwnerOnlyFileIsCreatedWithoutGroupOrOtherAccess)
{
    ScratchFolder folder;
    // With a mask of 0 the modes below are exactly those the write asked for. Under the common
    // 022, a plain 0666 would show up as 0644.
    const Umask open_umask(0);
    const auto secret = folder / "secret.txt";
    write_file(secret, "old");
    ::chmod(secret.c_str(), 0644);
    write_file_atomically(secret, "new", true);
    // The file replaced was 0644, so this also shows that the wider mode of the old file is not
    // carried over.
    EXPECT_EQ(mode_of(secret), 0600u);
    EXPECT_EQ(read_file(secret), "new");

    const auto plain = folder / "plain.txt";
    write_file_atomically(plain, "x", false);
    EXPECT_EQ(mode_of(plain), 0666u);
}

TEST(AtomicFile, TemporaryPathIsFreshAndBesideTheTarget)
{
    // Only the path is computed, so this folder need not exist. Sharing the target's parent
    // matters because a rename is atomic only within one file system.
    const std::filesystem::path target = "/some/folder/settings.json";
    std::set<std::filesystem::path> seen;
    for (int i = 0; i < 100; ++i) {
        const auto temporary = temporary_path_beside(target);
        EXPECT_EQ(temporary.parent_path(), target.parent_path());
        // rfind with position 0 looks only at the start, so this means "begins with the target's
        // name".
        EXPECT_EQ(temporary.filename().string().rfind("settings.json", 0), 0u);
        EXPECT_NE(temporary, target);
        seen.insert(temporary);
    }
    // The set drops duplicates, so a single repeated name would leave fewer than 100.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(AtomicFile, FailureWhileWritingKeepsTheOldFileAndRemovesTheTemporary)
{
    ScratchFolder folder;
    const auto target = folder / "workbook.xlsx";
    write_file(target, "previous content");
    const std::string large(1 << 20, 'x');
    try {
        // Lives only inside the try block: it is destroyed before the handler runs and before the
        // checks after it.
        const FileSizeCap cap(4096);  // as a full disk: the write stops part-way
        write_file_atomically(target, large, true);
        // FAIL() records the failure and returns from the test; it throws nothing, so the handler
        // below does not catch it.
        FAIL() << "the write should have failed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("File too large"), std::string::npos)
            << error.what();
        EXPECT_NE(std::string(error.what()).find(folder.path().string()), std::string::npos);
    }
    EXPECT_EQ(read_file(target), "previous content");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"workbook.xlsx"});
}

TEST(AtomicFile, FailureToReplaceLeavesWhatWasThere)
{
    ScratchFolder folder;
    // A folder with content stands where the file should go: the rename fails.
    const auto target = folder / "settings.json";
    std::filesystem::create_directory(target);
    write_file(target / "inside", "kept");
    EXPECT_THROW(write_file_atomically(target, "{}", true), std::runtime_error);
    EXPECT_EQ(read_file(target / "inside"), "kept");
    // The listing also proves that new content prepared before the failed rename was cleaned up.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"settings.json"});

    // The parent is a file: nothing can be created beside the target.
    const auto file_as_parent = folder / "plain";
    write_file(file_as_parent, "kept too");
    try {
        write_file_atomically(file_as_parent / "child.txt", "x", false);
        FAIL() << "the write should have failed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("Not a directory"), std::string::npos)
            << error.what();
    }
    EXPECT_EQ(read_file(file_as_parent), "kept too");
}

TEST(AtomicFile, ReadOnlyFileAndReadOnlyFolderAreNotReplaced)
{
    // The scratch folder is opened to 0755 because the unprivileged user must be able to pass
    // through it to reach the two folders inside.
    ScratchFolder folder;
    ::chmod(folder.path().c_str(), 0755);

    // First case: the folder is writable but the file is 0444. A POSIX rename needs write
    // permission on the folder, not on the file it replaces, so the refusal depends on the
    // target's own mode being respected.
    const auto open_folder = folder / "open";
    std::filesystem::create_directory(open_folder);
    ::chmod(open_folder.c_str(), 0777);
    const auto read_only_file = open_folder / "settings.json";
    write_file(read_only_file, "old");
    ::chmod(read_only_file.c_str(), 0444);

    // Second case, the other way round: the file is 0666 but its folder is 0555, so no temporary
    // can be created beside it.
    const auto closed_folder = folder / "closed";
    std::filesystem::create_directory(closed_folder);
    const auto in_closed_folder = closed_folder / "settings.json";
    write_file(in_closed_folder, "old");
    ::chmod(in_closed_folder.c_str(), 0666);
    ::chmod(closed_folder.c_str(), 0555);

    // Root passes over permission bits, so the write has to run as an ordinary user for the modes
    // to count.
    const auto file_failure =
        failure_as_unprivileged_user([&] { write_file_atomically(read_only_file, "new", true); });
    // ASSERT rather than EXPECT: the lines below dereference the optional, which must not be
    // empty.
    ASSERT_TRUE(file_failure.has_value());
    EXPECT_NE(file_failure->find("Permission denied"), std::string::npos) << *file_failure;
    EXPECT_NE(file_failure->find(": нет прав на запись (Permission denied)"), std::string::npos)
        << *file_failure;
    EXPECT_EQ(read_file(read_only_file), "old");

    const auto folder_failure =
        failure_as_unprivileged_user([&] { write_file_atomically(in_closed_folder, "new", true); });
    ASSERT_TRUE(folder_failure.has_value());
    EXPECT_NE(folder_failure->find("Permission denied"), std::string::npos) << *folder_failure;
    EXPECT_EQ(read_file(in_closed_folder), "old");
    EXPECT_EQ(names_in(open_folder), std::vector<std::string>{"settings.json"});
    EXPECT_EQ(names_in(closed_folder), std::vector<std::string>{"settings.json"});
}

// Each reason a user can act on, in Russian, with the system's own text after
// it; whatever else goes wrong falls back to a general reason.
TEST(FileFailure, ReasonsInRussianWithTheSystemsText)
{
    // Several codes may share one reason, as ENOSPC and EDQUOT do; EIO stands for the codes that
    // get the general one.
    const struct {
        int error;
        const char* reason;
    } cases[] = {
        {ENOSPC, "на диске нет места"},
        {EDQUOT, "на диске нет места"},
        {EACCES, "нет прав на запись"},
        {EPERM, "нет прав на запись"},
        {EROFS, "диск доступен только для чтения"},
        {ETXTBSY, "файл занят другой программой"},
        {EBUSY, "файл занят другой программой"},
        {ENAMETOOLONG, "слишком длинный путь"},
        {EIO, "ошибка файловой системы"},
    };
    for (const auto& c : cases) {
        // Error codes are equal only if their categories match too, so a lookup made for one
        // category could miss the same number in the other.
        for (const std::error_code& code :
             {std::error_code(c.error, std::generic_category()),
              std::error_code(c.error, std::system_category())}) {
            // For ENOSPC the whole text is "не удалось записать файл «x»: на диске нет места (No
            // space left on device)".
            EXPECT_EQ(file_failure_text("не удалось записать файл «x»", code),
                      "не удалось записать файл «x»: " + std::string(c.reason) + " (" +
                          std::strerror(c.error) + ")");
        }
    }
}

// The same reasons from real writes: a full disk, a read-only one and a name
// longer than the file system takes. The earlier file stays and nothing is
// left beside it.
TEST(AtomicFile, FailuresOnRealDisksSayWhyInRussian)
{
    ORVANTA_NEED_SMALL_DISK();
    // This disk takes 1 MiB and the first case writes 2 MiB, so the space runs out while the old
    // file is still in place.
    SmallDisk full(1 << 20);
    write_file(full / "settings.json", "old");
    SmallDisk read_only(1 << 20, true);
    ScratchFolder folder;
    // The 300-character name exceeds the 255 bytes that common Linux file systems allow for one
    // name.
    const struct {
        std::filesystem::path target;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {full / "settings.json", std::string(2 << 20, 'x'),
         ": на диске нет места (No space left on device)"},
        {read_only / "settings.json", "{}", ": диск доступен только для чтения (Read-only file system)"},
        {folder / std::string(300, 'n'), "{}", ": слишком длинный путь (File name too long)"},
    };
    for (const auto& c : cases) {
        try {
            write_file_atomically(c.target, c.bytes, true);
            // ADD_FAILURE lets the loop go on, so one case that wrongly succeeds does not hide the
            // others.
            ADD_FAILURE() << "no failure for " << c.target;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(read_file(full / "settings.json"), "old");
    EXPECT_EQ(names_in(full.path()), std::vector<std::string>{"settings.json"});
    // Nothing was ever put on this disk or in the scratch folder, so even one name would be a
    // leftover.
    EXPECT_TRUE(names_in(read_only.path()).empty());
    EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(AtomicFile, ReplaceFileMovesOverTheTargetAndReportsAMissingSource)
{
    ScratchFolder folder;
    write_file(folder / "from", "new");
    write_file(folder / "to", "old");
    replace_file(folder / "from", folder / "to");
    EXPECT_EQ(read_file(folder / "to"), "new");
    // The source must be gone: this is a move, not a copy.
    EXPECT_FALSE(std::filesystem::exists(folder / "from"));
    try {
        replace_file(folder / "missing", folder / "to");
        FAIL() << "the move should have failed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("No such file or directory"), std::string::npos);
    }
    // A failed move must not have removed the target first.
    EXPECT_EQ(read_file(folder / "to"), "new");
}

}  // namespace
}  // namespace orvanta
