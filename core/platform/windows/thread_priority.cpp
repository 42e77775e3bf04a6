#include <windows.h>

#include "core/thread_priority.h"

namespace orvanta {

void lower_current_thread_priority() noexcept
{
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace orvanta
