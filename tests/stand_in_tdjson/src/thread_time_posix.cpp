/*
 * Reads the calling thread's CPU clock and joins seconds and nanoseconds into one number.
 */
#include <time.h>

#include "thread_time.h"

namespace stand_in {

double thread_cpu_seconds()
{
    timespec spent{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

}  // namespace stand_in
