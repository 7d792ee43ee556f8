// Huge pages asked for the whole pages inside a large array, where the system offers them.
#include "lu/lu_huge_pages.h"

#include <stdint.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

constexpr size_t kHugePage = size_t{1} << 21;

}  // namespace

void bl_lu_prefer_huge_pages(void* p, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    if (!p || bytes < 2 * kHugePage) return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = (at + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (at + bytes) & ~(kHugePage - 1);
    if (end > begin) madvise(static_cast<char*>(p) + (begin - at), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}
