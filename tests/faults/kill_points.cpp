/*
 * Runs work in a forked child under ptrace and can kill that child on entry to a chosen system
 * call from a fixed set that touches files. The child stops itself until the parent has set its
 * tracing options; the parent then resumes it from one system call stop to the next, counting the
 * calls in the set across its threads. A count from a run with no kill gives the range of
 * positions at which later runs can be cut off. A failure's text comes back through a pipe, which
 * the parent reads once the child has ended.
 */
#include "faults/kill_points.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <unordered_set>

namespace orvanta::testing {

namespace {

// Calls after which the files may look different than before them.
bool changes_files(std::uint64_t number)
{
    static const std::unordered_set<std::uint64_t> calls{
        SYS_open,      SYS_openat,   SYS_creat,     SYS_write,     SYS_pwrite64,
        SYS_writev,    SYS_pwritev,  SYS_pwritev2,  SYS_close,     SYS_fsync,
        SYS_fdatasync, SYS_rename,   SYS_renameat,  SYS_renameat2, SYS_unlink,
        SYS_unlinkat,  SYS_truncate, SYS_ftruncate, SYS_fallocate, SYS_copy_file_range,
        SYS_sendfile,  SYS_mkdir,    SYS_mkdirat,   SYS_rmdir,     SYS_link,
        SYS_linkat,    SYS_symlink,  SYS_symlinkat, SYS_chmod,     SYS_fchmod,
        SYS_fchmodat,  SYS_openat2,
    };
    return calls.contains(number);
}

// The child: stops until the parent traces it, runs the work and reports a
// failure through the pipe.
[[noreturn]] void child_main(int report, const std::function<void()>& work)
{
    // Exiting here instead of stopping makes the parent's first wait fail its WIFSTOPPED test and
    // throw.
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
        ::_exit(3);
    }
    ::raise(SIGSTOP);
    int status = 0;
    try {
        work();
    } catch (const std::exception& error) {
        const std::string text = error.what();
        // This write is itself in the counted set, so work that throws a std::exception adds one
        // more point.
        const ssize_t ignored = ::write(report, text.data(), text.size());
        static_cast<void>(ignored);
        status = 1;
    } catch (...) {
        status = 1;
    }
    ::_exit(status);
}

}  // namespace

KillOutcome run_killed_at(std::int64_t kill_at, const std::function<void()>& work)
{
    int report[2];
    if (::pipe(report) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::close(report[0]);
        child_main(report[1], work);
    }
    ::close(report[1]);

    KillOutcome outcome;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) {
        throw std::runtime_error("child did not stop for tracing");
    }
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
             PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL);
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);

    bool child_ended = false;
    while (!child_ended) {
        // Traced threads report under their own ids, hence -1 and __WALL. This also reaps
        // unrelated children, so the caller should have none running.
        const pid_t tid = ::waitpid(-1, &status, __WALL);
        if (tid < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // A thread's exit is skipped; only the end of the child itself ends the loop.
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            if (tid == child) {
                child_ended = true;
                outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            continue;
        }
        if (!WIFSTOPPED(status)) {
            continue;
        }
        const int signal = WSTOPSIG(status);
        int deliver = 0;
        // PTRACE_O_TRACESYSGOOD sets bit 0x80 on system call stops, which tells them from a plain
        // SIGTRAP.
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info info{};
            ::ptrace(PTRACE_GET_SYSCALL_INFO, tid, static_cast<long>(sizeof info), &info);
            // A call stops on entry and on exit; counting entries alone avoids doubling. With
            // kill_at 3, two counted calls have been let through and the third is held at its
            // entry.
            if (info.op == PTRACE_SYSCALL_INFO_ENTRY && changes_files(info.entry.nr)) {
                ++outcome.points;
                if (kill_at > 0 && outcome.points == kill_at && !outcome.killed) {
                    outcome.killed = true;
                    ::kill(child, SIGKILL);  // the call never runs
                    continue;
                }
            }
        } else if (signal == SIGTRAP || signal == SIGSTOP) {
            // clone events and the first stop of a new thread
        } else {
            // Other signals are passed on, so the child reacts to them as it would untraced.
            deliver = signal;
        }
        ::ptrace(PTRACE_SYSCALL, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
    }
    // Threads of a killed child may still be reaped.
    while (::waitpid(-1, &status, __WALL | WNOHANG) > 0) {
    }

    char buffer[512];
    ssize_t got = 0;
    while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) {
        outcome.failure.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(report[0]);
    return outcome;
}

std::int64_t count_kill_points(const std::function<void()>& work)
{
    const KillOutcome outcome = run_killed_at(0, work);
    if (!outcome.finished) {
        throw std::runtime_error("the work did not finish: " + outcome.failure);
    }
    return outcome.points;
}

}  // namespace orvanta::testing
