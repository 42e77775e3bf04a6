// The built loginkit in a child process over the real libtdjson, offline:
// it starts, asks for the phone number, and ends cleanly when the input ends
// or Ctrl+C is pressed, leaving the earlier session file alone. TDLib's own
// log must stay silent.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/core_test_support.h"

namespace {

using orvanta::testing::read_file;
using orvanta::testing::ScratchFolder;
using orvanta::testing::write_file;

const std::string opening_lines =
    "Создание сессии Telegram...\n"
    "Вам будет предложено ввести номер телефона и код подтверждения.\n"
    "\n";
const std::string api_hash = "0123456789abcdef0123456789abcdef";

struct Child {
    pid_t pid = -1;
    int input = -1;  // the write end of the child's standard input
};

// Starts loginkit in folder with its output in out.txt and err.txt, the real
// library first on the library path; the child never reads our environment.
Child start_loginkit(const std::filesystem::path& folder)
{
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const std::string program = std::string(ORVANTA_BIN_DIR) + "/loginkit";
    const std::string library_path =
        "LD_LIBRARY_PATH=" + std::filesystem::path(ORVANTA_REAL_TDJSON).parent_path().string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipe_ends[0], STDIN_FILENO);
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(120);
        }
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(err, STDERR_FILENO);
        std::vector<char*> arguments{const_cast<char*>(program.c_str()), nullptr};
        std::vector<char*> environment{const_cast<char*>(library_path.c_str()), nullptr};
        ::execve(program.c_str(), arguments.data(), environment.data());
        ::_exit(121);
    }
    ::close(pipe_ends[0]);
    return {pid, pipe_ends[1]};
}

// The exit status, or -1 after the time limit (the child is then killed).
int wait_for(pid_t pid, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

bool wait_for_output(const std::filesystem::path& file, const std::string& part,
                     std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // The child may not have opened the file yet.
        if (std::filesystem::exists(file) && read_file(file).find(part) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class LoginkitRealLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A plain hash, as an earlier version wrote it: no key is needed to read it.
        write_file(work / "settings.json",
                   "{\n  \"api_id\": \"12345\",\n  \"api_hash\": \"" + api_hash + "\"\n}");
        write_file(work / "telegram_session.txt", "the earlier session");
    }

    void expect_clean_end(int status, const std::string& report)
    {
        const std::string out = read_file(work / "out.txt");
        EXPECT_EQ(status, 1) << out;
        EXPECT_EQ(out.rfind(opening_lines + "Номер телефона в международном формате", 0), 0u)
            << out;
        EXPECT_NE(out.find(report), std::string::npos) << out;
        EXPECT_EQ(out.find("Сессия успешно создана"), std::string::npos) << out;
        EXPECT_EQ(read_file(work / "err.txt"), "");  // TDLib's log is off
        EXPECT_EQ(out.find(api_hash), std::string::npos);
        EXPECT_EQ(read_file(work / "telegram_session.txt"), "the earlier session");
    }

    ScratchFolder work;
};

TEST_F(LoginkitRealLibrary, EndsCleanlyAtTheEndOfInput)
{
    const Child child = start_loginkit(work.path());
    ::close(child.input);

    expect_clean_end(wait_for(child.pid, std::chrono::seconds(60)), "Ввод закончился");
}

TEST_F(LoginkitRealLibrary, EndsCleanlyOnCtrlCAtTheQuestion)
{
    const Child child = start_loginkit(work.path());
    ASSERT_TRUE(wait_for_output(work / "out.txt", "Номер телефона", std::chrono::seconds(30)));

    ::kill(child.pid, SIGINT);
    const int status = wait_for(child.pid, std::chrono::seconds(60));
    ::close(child.input);

    expect_clean_end(status, "Вход прерван (Ctrl+C)");
}

}  // namespace
