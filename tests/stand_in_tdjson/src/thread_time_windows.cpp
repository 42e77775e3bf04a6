/*
 * Adds the kernel and user time of the calling thread and turns the sum into seconds.
 */
#include <windows.h>

#include "thread_time.h"

namespace stand_in {

double thread_cpu_seconds()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    // FILETIME splits a 64-bit count into two halves.
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;  // 100 ns ticks
}

}  // namespace stand_in
