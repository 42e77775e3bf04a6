#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {

// A built program started in a folder with the stand-in (or another library
// folder) first on its library path and nothing else of our environment, its
// output and errors in one file (or errors in a second one) and a pipe to its
// input; killed when it goes if it is still running.
class StartedProgram {
public:
    struct Options {
        std::vector<std::string> environment;       // beside LD_LIBRARY_PATH
        std::optional<uid_t> user;                  // the user to run as; needs root
        std::filesystem::path library_folder = {};  // the stand-in's when empty
        std::filesystem::path errors = {};  // standard error's file; the output's when empty
    };

    StartedProgram(const std::string& program, const std::filesystem::path& folder,
                   const std::filesystem::path& output, const Options& options);
    StartedProgram(const std::string& program, const std::filesystem::path& folder,
                   const std::filesystem::path& output)
        : StartedProgram(program, folder, output, Options{})
    {
    }
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t pid() const { return pid_; }
    std::string output() const;
    void say(const std::string& line) const;
    // Closes the program's input, so it sees its end.
    void close_input();
    // Waits (up to two minutes) until the output holds one of the texts; the
    // text found, or empty.
    std::string wait_for_any(const std::vector<std::string>& texts) const;
    // The exit status once the program has ended (200 + the signal when killed).
    int status();

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
    int input_ = -1;
};

}  // namespace orvanta::testing
