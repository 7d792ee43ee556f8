// Peak heap use: the program's malloc family forwards to the C library's and, while a measurement is
// open, keeps the bytes in use and their peak (the standalone library allocates through malloc).
#include "heap_peak.h"

#include <malloc.h>

#include <cstddef>

extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t bytes);
void __libc_free(void* p);
}

namespace {

bool g_measuring = false;
long long g_in_use = 0;
long long g_peak = 0;

void note_acquired(void* p) {
    if (!g_measuring || !p) return;
    g_in_use += static_cast<long long>(malloc_usable_size(p));
    if (g_in_use > g_peak) g_peak = g_in_use;
}

void note_released(void* p) {
    if (g_measuring && p) g_in_use -= static_cast<long long>(malloc_usable_size(p));
}

}  // namespace

void start_measuring() {
    g_in_use = g_peak = 0;
    g_measuring = true;
}

double stop_measuring() {
    g_measuring = false;
    return static_cast<double>(g_peak);
}

extern "C" {
void* malloc(size_t bytes) {
    void* p = __libc_malloc(bytes);
    note_acquired(p);
    return p;
}
void* calloc(size_t count, size_t size) {
    void* p = __libc_calloc(count, size);
    note_acquired(p);
    return p;
}
void* realloc(void* p, size_t bytes) {
    const long long before = g_measuring && p ? static_cast<long long>(malloc_usable_size(p)) : 0;
    void* q = __libc_realloc(p, bytes);
    if (q || bytes == 0) g_in_use -= before;  // the old block is gone (moved, resized or freed)
    note_acquired(q);
    return q;
}
void free(void* p) {
    note_released(p);
    __libc_free(p);
}
}
