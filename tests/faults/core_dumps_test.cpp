// Neither program can leave its memory, where the API hash and the session
// pass, in a core file or open to a debugger of the same user: both forbid
// core dumps first thing in main. Checked from outside on the running
// programs, started as an unprivileged user: their core limit is zero and
// their /proc entries belong to root, as for every process that is not
// dumpable.

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core_dumps.h"
#include "core/core_test_support.h"
#include "support/started_program.h"

namespace orvanta::testing {
namespace {

constexpr uid_t nobody = 65534;

TEST(CoreDumps, AreForbiddenAndTheProcessIsNotDumpable)
{
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        forbid_core_dumps();
        rlimit limit{};
        ::getrlimit(RLIMIT_CORE, &limit);
        const char answer[3] = {static_cast<char>(limit.rlim_cur == 0),
                                static_cast<char>(limit.rlim_max == 0),
                                static_cast<char>(::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0)};
        const ssize_t ignored = ::write(report[1], answer, sizeof answer);
        static_cast<void>(ignored);
        ::_exit(0);
    }
    ::close(report[1]);
    char answer[3] = {};
    EXPECT_EQ(::read(report[0], answer, sizeof answer), 3);
    ::close(report[0]);
    ::waitpid(child, nullptr, 0);
    EXPECT_TRUE(answer[0]) << "soft core limit";
    EXPECT_TRUE(answer[1]) << "hard core limit";
    EXPECT_TRUE(answer[2]) << "still dumpable";
}

// A built program started as "nobody" in folder, with the stand-in library
// and Qt's offscreen platform; ended when it goes.
class Program : public StartedProgram {
public:
    Program(const std::string& name, const std::filesystem::path& folder)
        : StartedProgram(std::string(ORVANTA_BIN_DIR) + "/" + name, folder,
                         folder / (name + ".out"),
                         {.environment = {"QT_QPA_PLATFORM=offscreen", "HOME=" + folder.string()},
                          .user = nobody})
    {
    }

    // Waits (up to a minute) until the program has forbidden core dumps.
    bool forbade_core_dumps() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < deadline) {
            // "Max core file size   <soft>   <hard>   bytes"
            std::istringstream fields(core_limit_line().substr(18));
            std::string soft;
            std::string hard;
            if (fields >> soft >> hard && soft == "0" && hard == "0") {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string core_limit_line() const
    {
        std::ifstream limits("/proc/" + std::to_string(pid()) + "/limits");
        std::string line;
        while (std::getline(limits, line)) {
            if (line.starts_with("Max core file size") && line.size() > 18) {
                return line;
            }
        }
        return {};
    }

    // The owner of the /proc entry: root for a process that is not dumpable.
    uid_t proc_owner() const
    {
        struct stat status {};
        ::stat(("/proc/" + std::to_string(pid()) + "/status").c_str(), &status);
        return status.st_uid;
    }

    uid_t user() const
    {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("Uid:")) {
                return static_cast<uid_t>(std::stoul(line.substr(4)));
            }
        }
        return 0;
    }
};

TEST(CoreDumps, BothProgramsForbidThemAtTheStart)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a program as another user needs root";
    }
    ScratchFolder scratch;
    ::chmod(scratch.path().c_str(), 0777);
    // A plain hash, as an earlier version wrote it: loginkit then asks for
    // the phone number and waits.
    write_file(scratch / "settings.json", R"({"api_id": "12345", "api_hash": "abcdef"})");
    ::chmod((scratch / "settings.json").c_str(), 0644);

    for (const std::string name : {"loginkit", "orvanta"}) {
        SCOPED_TRACE(name);
        const Program program(name, scratch.path());
        ASSERT_TRUE(program.forbade_core_dumps()) << program.core_limit_line() << "\n"
                                                  << read_file(scratch / (name + ".out"));
        EXPECT_EQ(program.user(), nobody);
        EXPECT_EQ(program.proc_owner(), 0u) << "the process is still dumpable";
    }
}

}  // namespace
}  // namespace orvanta::testing
