#include <sys/prctl.h>
#include <sys/resource.h>

#include "core/core_dumps.h"

namespace orvanta {

void forbid_core_dumps() noexcept
{
    // No core file at all, and no dump through a core-dump helper or a
    // same-user ptrace either: a non-dumpable process refuses both.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace orvanta
