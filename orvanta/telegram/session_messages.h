#pragma once

// What the desktop program tells its user about a stored session it cannot
// use; each text says how to make a new one with loginkit.

#include <string>

#include "core/session_store.h"

namespace orvanta::telegram {

std::string missing_session_message();
std::string stale_session_message();
std::string empty_session_message();

// The desktop program's words for a missing, empty or signed-out session;
// an unreadable or damaged one keeps its own, which name the cause.
std::string session_problem_message(const SessionUnavailable& unavailable);

}  // namespace orvanta::telegram
