// The per-session lock that keeps two TDLib clients off one session.

#include <gtest/gtest.h>

#include "core/session_lock.h"
#include "core/session_lock_holder.h"
#include "support/files.h"
#include "support/scratch_folder.h"

namespace orvanta::testing {
namespace {

const std::string session_in_use =
    "Сессия Telegram уже используется другой программой (Orvanta или loginkit). "
    "Дождитесь её завершения и повторите.";

std::string failure_of_locking(const std::filesystem::path& session_file)
{
    try {
        SessionLock lock(session_file);
        return lock.is_held() ? "held" : "not held";
    } catch (const SessionInUseError& error) {
        return error.what();
    }
}

class SessionLockTest : public ::testing::Test {
protected:
    ScratchFolder scratch;
    std::filesystem::path session_file = scratch / "telegram_session.txt";
    std::filesystem::path lock_file = scratch / "telegram_session.txt.lock";
};

TEST_F(SessionLockTest, SecondHolderInThisProcessIsRefusedUntilTheFirstIsGone)
{
    write_file(session_file, "the session");
    {
        SessionLock first(session_file);
        EXPECT_TRUE(first.is_held());
        EXPECT_EQ(SessionLock::lock_file_of(session_file), lock_file);
        EXPECT_EQ(mode_of(lock_file), 0600u);
        EXPECT_EQ(failure_of_locking(session_file), session_in_use);
        // The refused attempt did not take the lock from the first holder.
        EXPECT_EQ(failure_of_locking(session_file), session_in_use);
    }
    EXPECT_EQ(failure_of_locking(session_file), "held");
    EXPECT_EQ(read_file(session_file), "the session");
    // Locking needs no session file and creates none.
    const auto other = scratch / "other_session.txt";
    EXPECT_EQ(failure_of_locking(other), "held");
    EXPECT_FALSE(std::filesystem::exists(other));
}

TEST_F(SessionLockTest, AnotherProcessHoldsItUntilItEndsOrDies)
{
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "ended");
        SessionLockHolder other(session_file);
        EXPECT_EQ(failure_of_locking(session_file), session_in_use);
        if (killed) {
            other.kill();
        } else {
            other.release();
        }
        EXPECT_EQ(failure_of_locking(session_file), "held");
    }
}

// A lock file that cannot be opened leaves the program working as before.
TEST_F(SessionLockTest, LockFileThatCannotBeMadeIsNoObstacle)
{
    const auto elsewhere = scratch / "elsewhere";
    const struct {
        const char* name;
        std::filesystem::path session_file;
        std::function<void()> prepare;
    } cases[] = {
        {"folder does not exist", scratch / "missing" / "telegram_session.txt", [] {}},
        {"a folder in the lock file's place", session_file,
         [&] { std::filesystem::create_directory(lock_file); }},
        // Not followed: the link's target is not created.
        {"a link in the lock file's place", scratch / "linked.txt",
         [&] { std::filesystem::create_symlink(elsewhere, scratch / "linked.txt.lock"); }},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        test.prepare();
        EXPECT_EQ(failure_of_locking(test.session_file), "not held");
    }
    EXPECT_FALSE(std::filesystem::exists(elsewhere));
}

}  // namespace
}  // namespace orvanta::testing
