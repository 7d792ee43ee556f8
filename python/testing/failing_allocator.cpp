// A binding of the library for the package's allocation tests: the C allocator with live-block counts
// and one request made to fail, failing as malloc does (null with errno ENOMEM).
#include "failing_allocator.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "binding.h"

namespace {

std::atomic<long> live{0};
std::atomic<long> made{0};
std::atomic<long> fails_at{0};
std::atomic<bool> served{false};

bool this_request_fails() {
    const long k = ++made;
    if (fails_at > 0 && k == fails_at) {
        served = true;
        errno = ENOMEM;
        return true;
    }
    return false;
}

}  // namespace

namespace failing_allocator {

void fail_at(long k) {
    made = 0;
    fails_at = k;
    served = false;
}

long requests() { return made; }
long live_blocks() { return live; }
bool failure_served() { return served; }

}  // namespace failing_allocator

extern "C" {

void* bl_sys_alloc(size_t bytes) {
    if (this_request_fails()) return nullptr;
    void* p = std::malloc(bytes);
    if (p) ++live;
    return p;
}

void* bl_sys_zero_alloc(size_t count, size_t size) {
    if (this_request_fails()) return nullptr;
    void* p = std::calloc(count, size);
    if (p) ++live;
    return p;
}

void* bl_sys_resize(void* p, size_t bytes) {
    if (this_request_fails()) return nullptr;
    void* q = std::realloc(p, bytes);
    if (q && !p) ++live;
    return q;
}

void bl_sys_release(void* p) {
    if (!p) return;
    --live;
    std::free(p);
}

void bl_sys_print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
}

}  // extern "C"
