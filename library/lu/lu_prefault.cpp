// Pages mapped ahead of their first writes, where the system can be asked to.
#include "lu/lu_prefault.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

void bl_lu_prefault(void* start, size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Below a megabyte the faults cost little beside the request.
    constexpr size_t kLeastBytes = size_t{1} << 20;
    if (bytes < kLeastBytes) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    char* const begin = static_cast<char*>(start);
    const size_t lead = (page - reinterpret_cast<uintptr_t>(begin) % page) % page;  // to the first whole page
    if (bytes <= lead) return;
    const size_t length = (bytes - lead) / page * page;
    if (length > 0) madvise(begin + lead, length, MADV_POPULATE_WRITE);
#else
    (void)start;
    (void)bytes;
#endif
}
