// How many threads the tool's factorizations use: the user's count, or the cores the process may run on.
#ifndef BRELLIS_TOOL_THREAD_COUNT_H
#define BRELLIS_TOOL_THREAD_COUNT_H

#include "brellis.h"

namespace brellis_tool {

// The library takes no more than this many threads.
constexpr int most_threads = BL_MAX_THREADS;

// The cores this process may run on (its affinity mask, which a container or taskset narrows), at
// least 1 and at most most_threads.
int available_cores();

}  // namespace brellis_tool

#endif
