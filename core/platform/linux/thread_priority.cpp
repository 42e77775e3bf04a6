#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/thread_priority.h"

namespace orvanta {

void lower_current_thread_priority() noexcept
{
    // On Linux a nice value belongs to a thread, and threads inherit it from
    // the thread that starts them: the step is taken from the main thread's
    // value (its id is the process id), so lowering twice lowers once.
    constexpr int step = 5;
    errno = 0;
    const int main_thread = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid()));
    if (errno != 0) {
        return;
    }
    const auto thread = static_cast<id_t>(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, thread, std::min(main_thread + step, 19));
}

}  // namespace orvanta
