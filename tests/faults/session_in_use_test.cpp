// Two programs on one session, as separate processes in one working folder:
// two export runs started at once, and loginkit started during a run. The
// session lock lets exactly one hold it; the other says why and leaves the
// session file alone, and once the holder ends the session is free again.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/session_lock.h"
#include "orvanta/telegram/gateway_fixture.h"

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

const std::string in_use_text = SessionInUseError().what();

// A built program in folder with the stand-in first on the library path,
// its output in <name>.out and a pipe to its input.
class Started {
public:
    Started(const std::string& program, const fs::path& folder, const std::string& name)
        : output_(folder / (name + ".out"))
    {
        int input[2];
        if (::pipe(input) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // Exists before the child starts, so reading it early finds it empty.
        write_file(output_, "");
        std::string path = program;
        std::string library_path = "LD_LIBRARY_PATH=" + std::string(ORVANTA_STAND_IN_DIR);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::close(input[0]);
            ::close(input[1]);
            const int out = ::open(output_.c_str(), O_WRONLY | O_TRUNC);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            if (::chdir(folder.c_str()) != 0) {
                ::_exit(120);
            }
            char* arguments[] = {path.data(), nullptr};
            char* environment[] = {library_path.data(), nullptr};
            ::execve(path.c_str(), arguments, environment);
            ::_exit(121);
        }
        ::close(input[0]);
        input_ = input[1];
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    ~Started()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(input_);
    }

    // Waits (up to two minutes) until the output holds one of the texts.
    std::string wait_for_any(const std::vector<std::string>& texts) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string out = output();
            for (const auto& text : texts) {
                if (out.find(text) != std::string::npos) {
                    return text;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return {};
    }

    void say(const std::string& line) const
    {
        const ssize_t ignored = ::write(input_, line.data(), line.size());
        static_cast<void>(ignored);
    }

    // The exit status once the program has ended.
    int status()
    {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
    }

    std::string output() const { return read_file(output_); }

private:
    fs::path output_;
    pid_t pid_ = -1;
    int input_ = -1;
};

class SessionInUse : public GatewayTest {
protected:
    SessionInUse()
    {
        write_file(scratch / "stand_in_world.json", rich_world().dump());
        store_session();
        // loginkit reads the plain hash of an earlier version without a key.
        write_file(scratch / "settings.json",
                   R"({"api_id": "12345", "api_hash": "0123456789abcdef0123456789abcdef"})");
        session_before = read_file(session_file);
    }

    std::string probe = std::string(ORVANTA_BIN_DIR) + "/run_probe";
    std::string loginkit = std::string(ORVANTA_BIN_DIR) + "/loginkit";
    std::string session_before;
};

TEST_F(SessionInUse, OfTwoRunsStartedAtOnceOneHoldsTheSessionAndTheOtherSaysWhy)
{
    Started first(probe, scratch.path(), "first");
    Started second(probe, scratch.path(), "second");
    const std::vector<std::string> outcomes{"holding", "failure: "};
    const std::string first_outcome = first.wait_for_any(outcomes);
    const std::string second_outcome = second.wait_for_any(outcomes);

    ASSERT_NE(first_outcome, second_outcome) << first.output() << second.output();
    Started& holder = first_outcome == "holding" ? first : second;
    Started& refused = first_outcome == "holding" ? second : first;
    EXPECT_NE(refused.output().find("failure: " + in_use_text), std::string::npos)
        << refused.output();

    // loginkit during the run: refused before it asks anything.
    Started tool(loginkit, scratch.path(), "loginkit");
    EXPECT_EQ(tool.status(), 1);
    EXPECT_NE(tool.output().find("Ошибка: " + in_use_text), std::string::npos) << tool.output();
    EXPECT_EQ(tool.output().find("Номер телефона"), std::string::npos) << tool.output();

    holder.say("\n");
    refused.say("\n");
    EXPECT_EQ(holder.status(), 0);
    EXPECT_EQ(refused.status(), 0);
    EXPECT_EQ(read_file(session_file), session_before);

    // Free again once the holder has ended.
    Started next(probe, scratch.path(), "next");
    EXPECT_EQ(next.wait_for_any(outcomes), "holding") << next.output();
    next.say("\n");
    EXPECT_EQ(next.status(), 0);
    EXPECT_TRUE(names_in(scratch / "tmp").empty());
}

}  // namespace
}  // namespace orvanta::testing
