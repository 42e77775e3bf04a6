#pragma once

namespace orvanta {

// Hands memory that the process has freed back to the system, so that a
// later allocation on another thread does not raise the resident size
// while it sits unused. The message step calls it once its records are
// freed and before the workbook's close, which takes memory of its own for
// every link (on Linux, memory freed by one thread's arena is not reused by
// another's until it is returned).
void return_freed_memory() noexcept;

}  // namespace orvanta
