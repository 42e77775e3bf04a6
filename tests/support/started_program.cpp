/*
 * Forks and executes a program with its input on a pipe and its output in files, which the test
 * then polls for expected text. The process id and the pipe's write end are the state the methods
 * share, and -1 in either tells the destructor there is nothing left to release. status() blocks
 * until the child ends, so a program that reads to the end of its input needs close_input() first.
 */
#include "support/started_program.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/files.h"

namespace orvanta::testing {

StartedProgram::StartedProgram(const std::string& program, const std::filesystem::path& folder,
                               const std::filesystem::path& output, const Options& options)
    : output_(output)
{
    int input[2];
    if (::pipe(input) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // Exist before the child starts, so reading them early finds them empty.
    const bool separate_errors = !options.errors.empty();
    const std::filesystem::path& errors = separate_errors ? options.errors : output_;
    write_file(output_, "");
    write_file(errors, "");
    // Everything the child needs is made before it exists: after fork it only
    // makes system calls.
    std::string path = program;
    const std::filesystem::path library_folder = options.library_folder.empty()
                                                     ? std::filesystem::path(ORVANTA_STAND_IN_DIR)
                                                     : options.library_folder;
    std::vector<std::string> environment{"LD_LIBRARY_PATH=" + library_folder.string()};
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    // Pointers are taken only once the vector is complete, since growing it could move the
    // strings.
    std::vector<char*> variables;
    for (auto& variable : environment) {
        variables.push_back(variable.data());
    }
    variables.push_back(nullptr);
    char* arguments[] = {path.data(), nullptr};

    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], STDIN_FILENO);
        ::close(input[0]);
        ::close(input[1]);
        // One open file for both when they share it, so neither overwrites the other.
        const int out = ::open(output_.c_str(), O_WRONLY | O_TRUNC);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(separate_errors ? ::open(errors.c_str(), O_WRONLY | O_TRUNC) : out, STDERR_FILENO);
        // Output files are already open here, so their relative paths start from the test's
        // folder; a relative program path starts from the new one.
        if (::chdir(folder.c_str()) != 0) {
            ::_exit(120);
        }
        // Groups go before the user, because after setuid the process may no longer change them.
        if (options.user && (::setgroups(0, nullptr) != 0 || ::setgid(*options.user) != 0 ||
                             ::setuid(*options.user) != 0)) {
            ::_exit(120);
        }
        ::execve(path.c_str(), arguments, variables.data());
        ::_exit(121);
    }
    ::close(input[0]);
    input_ = input[1];
}

StartedProgram::~StartedProgram()
{
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (input_ >= 0) {
        ::close(input_);
    }
}

std::string StartedProgram::output() const
{
    return read_file(output_);
}

// Sends the text as it is, so a program that reads lines needs the "\n" included.
void StartedProgram::say(const std::string& line) const
{
    const ssize_t ignored = ::write(input_, line.data(), line.size());
    static_cast<void>(ignored);
}

void StartedProgram::close_input()
{
    ::close(input_);
    input_ = -1;
}

std::string StartedProgram::wait_for_any(const std::vector<std::string>& texts) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string out = output();
        // List order decides, not position: {"b", "a"} over "a b" gives "b".
        for (const auto& text : texts) {
            if (out.find(text) != std::string::npos) {
                return text;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

int StartedProgram::status()
{
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // A reaped id may be reused, so the destructor must not signal it.
    pid_ = -1;
    // Exit code 3 gives 3, SIGKILL (9) gives 209; 120 and 121 also come from a failed setup or
    // execve in the child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
}

}  // namespace orvanta::testing
