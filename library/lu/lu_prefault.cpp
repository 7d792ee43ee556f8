// Pages mapped ahead of their first writes, where the system can be asked to.
#include "lu/lu_prefault.h"

#include "threads/threads.h"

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
    const size_t pages = (bytes - lead) / page;
    // The system clears each page it maps, and many megabytes take long enough to share among the
    // threads; a run from inside a worker's share stays on its thread.
    constexpr size_t kSharedBytes = size_t{1} << 23;
    const int threads = pages * page >= kSharedBytes ? bl_thread_count() : 1;
    auto part = [&](int t) {
        const size_t p0 = pages * t / threads, p1 = pages * (t + 1) / threads;
        if (p1 > p0) madvise(begin + lead + p0 * page, (p1 - p0) * page, MADV_POPULATE_WRITE);
    };
    bl_run_tasks(threads, threads, part);
#else
    (void)start;
    (void)bytes;
#endif
}
