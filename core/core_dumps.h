#pragma once

namespace orvanta {

// Keeps the process's memory, where the API hash and the session pass,
// from being written to a core dump or read by a debugger of the same user.
// Called first thing in main by both programs; best effort, never fails.
void forbid_core_dumps() noexcept;

}  // namespace orvanta
