#pragma once

// Kills a child process at a chosen point of its work, deterministically:
// the child runs under ptrace and is killed (SIGKILL) on entering its N-th
// call that changes files (open, write, fsync, close, rename, unlink, ...),
// in any of its threads. Walking N from 1 until the work completes visits
// every state the work can leave the file system in.

#include <cstdint>
#include <functional>
#include <string>

namespace orvanta::testing {

struct KillOutcome {
    bool killed = false;      // killed at the chosen point
    bool finished = false;    // the work ended on its own, exit status 0
    std::int64_t points = 0;  // file-changing calls entered before the end or the kill
    std::string failure;      // what the child reported when the work threw
};

// Runs work in a forked child and kills it on entering its kill_at-th
// file-changing call (0: never). The work must not need threads of the
// parent; it may start its own.
KillOutcome run_killed_at(std::int64_t kill_at, const std::function<void()>& work);

// The points a whole run of work passes, counted in a run without a kill.
std::int64_t count_kill_points(const std::function<void()>& work);

}  // namespace orvanta::testing
