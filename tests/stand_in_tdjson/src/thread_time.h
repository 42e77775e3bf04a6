#pragma once

namespace stand_in {

// CPU seconds the calling thread has used so far.
double thread_cpu_seconds();

}  // namespace stand_in
