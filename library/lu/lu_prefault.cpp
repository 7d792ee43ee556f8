// Pages mapped ahead of their first writes, where the system can be asked to.
#include "lu/lu_prefault.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void bl_lu_prefault(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Below a few pages the faults cost little; a request for them would cost as much.
    constexpr size_t kLeastBytes = size_t{1} << 20;
    if (bytes < kLeastBytes) return;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(start) + bytes) & ~(page - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}
