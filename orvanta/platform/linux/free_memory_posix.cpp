#include <malloc.h>

#include "orvanta/export/free_memory.h"

namespace orvanta {

void return_freed_memory() noexcept
{
    ::malloc_trim(0);
}

}  // namespace orvanta
