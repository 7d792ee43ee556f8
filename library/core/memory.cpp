// The four memory operations: element counts to byte counts, with one element as the least request.
#include <cstdint>

#include "core/binding.h"
#include "core/status.h"

namespace {

// Byte counts are formed in 32 bits, the host's size width; a request that does not fit is refused
// rather than served with a smaller block.
bool byte_count(bl_index n, size_t size, size_t* bytes) {
    const uint64_t count = n > 1 ? static_cast<uint64_t>(n) : 1u;
    const uint64_t total = count * static_cast<uint64_t>(size);
    if (size != 0 && total / size != count) return false;
    if (total > BL_MEM_MAX_BYTES) return false;
    *bytes = static_cast<size_t>(total);
    return true;
}

// The block, or the reason there is none.
void* served(void* block) { return block ? block : bl_fail(BL_STATUS_OUT_OF_MEMORY, nullptr); }

}  // namespace

extern "C" {

void* bl_mem_alloc(bl_index n, size_t size) {
    size_t bytes;
    if (!byte_count(n, size, &bytes)) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    return served(bl_sys_alloc(bytes));
}

void* bl_mem_zero_alloc(bl_index n, size_t size) {
    size_t bytes;
    if (!byte_count(n, size, &bytes)) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    return served(bl_sys_zero_alloc(n > 1 ? static_cast<size_t>(n) : 1u, size));
}

void* bl_mem_release(void* p) {
    if (p) bl_sys_release(p);
    return nullptr;
}

void* bl_mem_resize(void* p, bl_index n, size_t size, int* ok) {
    // Without the flag the caller could not tell a moved block from a failure: nothing is resized.
    if (!ok) return p;
    size_t bytes;
    if (!byte_count(n, size, &bytes)) {
        *ok = 0;
        return bl_fail(BL_STATUS_TOO_LARGE, p);
    }
    void* q = served(bl_sys_resize(p, bytes));
    *ok = (q != nullptr);
    return q ? q : p;
}

}  // extern "C"
