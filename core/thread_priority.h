#pragma once

namespace orvanta {

// Runs the calling thread below the normal priority, for the background work
// of a run (reading, parsing, writing workbooks): when it and the window's
// thread both want the CPU, the window wins, so it keeps answering on a busy
// machine. Failures are ignored; the work only runs at its usual priority.
void lower_current_thread_priority() noexcept;

}  // namespace orvanta
