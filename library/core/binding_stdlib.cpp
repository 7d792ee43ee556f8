// The standalone binding: the C allocator and standard output.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/binding.h"

extern "C" {

void* bl_sys_alloc(size_t bytes) { return std::malloc(bytes); }

void* bl_sys_zero_alloc(size_t count, size_t size) { return std::calloc(count, size); }

void* bl_sys_resize(void* p, size_t bytes) { return std::realloc(p, bytes); }

void bl_sys_release(void* p) { std::free(p); }

// No block may exceed PTRDIFF_MAX bytes, since the distance between two pointers into a larger one
// might not fit ptrdiff_t.
size_t bl_sys_max_bytes(void) { return PTRDIFF_MAX; }

void bl_sys_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The call leaves args indeterminate, so nothing may read it before va_end.
    std::vprintf(format, args);
    va_end(args);
}

}  // extern "C"
