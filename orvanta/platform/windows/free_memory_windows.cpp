#include "orvanta/export/free_memory.h"

namespace orvanta {

// The C runtime allocates from the one process heap, whose freed blocks any
// thread takes again: there is nothing to hand back first.
void return_freed_memory() noexcept {}

}  // namespace orvanta
