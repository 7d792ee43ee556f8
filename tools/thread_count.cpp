// The cores the process may use, from its affinity mask rather than the machine's count.
#include "thread_count.h"

#include <sched.h>

namespace brellis_tool {

int available_cores() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    const int count = CPU_COUNT(&allowed);
    return count < 1 ? 1 : count > most_threads ? most_threads : count;
}

}  // namespace brellis_tool
