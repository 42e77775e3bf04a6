#include "core/core_dumps.h"
#include "core/platform/windows/windows_text.h"

namespace orvanta {

void forbid_core_dumps() noexcept
{
    // No fault dialog that offers to send a memory dump away. Dumps that an
    // administrator configured for every program (WER LocalDumps) stay theirs.
    SetErrorMode(GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
}

}  // namespace orvanta
