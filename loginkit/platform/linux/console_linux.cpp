#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <iostream>

#include "loginkit/console.h"

namespace loginkit {

namespace {

std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);
pthread_t main_thread;

void on_interrupt(int)
{
    interrupted.store(true);
    // TDLib's threads may catch the signal; the main thread must see it too,
    // so that a blocked read of the console returns.
    if (!pthread_equal(pthread_self(), main_thread)) {
        pthread_kill(main_thread, SIGINT);
    }
}

// Turns echo off for as long as it lives; the terminal is restored however
// the read ends, Ctrl+C included.
class EchoOff {
public:
    EchoOff()
    {
        active_ = isatty(STDIN_FILENO) == 1 && tcgetattr(STDIN_FILENO, &saved_) == 0;
        if (active_) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            quiet.c_lflag |= ECHONL;
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
    }
    ~EchoOff()
    {
        if (active_) {
            tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
        }
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    termios saved_{};
    bool active_ = false;
};

}  // namespace

std::optional<std::string> ConsolePasswordReader::read_password(std::istream& in)
{
    std::cout.flush();
    const EchoOff echo_off;
    std::string line;
    if (!std::getline(in, line) || interrupted.load()) {
        return std::nullopt;
    }
    return line;
}

void prepare_console()
{
    main_thread = pthread_self();
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read returns with EINTR
    sigaction(SIGINT, &action, nullptr);
}

bool interrupt_requested()
{
    return interrupted.load();
}

}  // namespace loginkit
