// Test binding of the library: the C allocator with live-block accounting and failure injection; a
// failed request fails as malloc does (null, errno ENOMEM). The counts are atomic for threaded callers.
#include "counting_binding.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/binding.h"

namespace {

std::atomic<long> g_live{0};
std::atomic<long> g_requests{0};
std::atomic<long> g_fail_at{0};
std::atomic<bool> g_failed{false};
std::string g_output;

// Counts one request; true when this request is the one armed to fail.
bool next_request_fails() {
    const long k = ++g_requests;
    if (g_fail_at > 0 && k == g_fail_at) {
        g_failed = true;
        errno = ENOMEM;
        return true;
    }
    return false;
}

}  // namespace

extern "C" {

// Limited as the standalone library is, since the suites stand for it.
size_t bl_sys_max_bytes(void) { return PTRDIFF_MAX; }

void* bl_sys_alloc(size_t bytes) {
    if (next_request_fails()) return nullptr;
    void* p = std::malloc(bytes);
    if (p) ++g_live;
    return p;
}

void* bl_sys_zero_alloc(size_t count, size_t size) {
    if (next_request_fails()) return nullptr;
    void* p = std::calloc(count, size);
    if (p) ++g_live;
    return p;
}

void* bl_sys_resize(void* p, size_t bytes) {
    if (next_request_fails()) return nullptr;
    void* q = std::realloc(p, bytes);
    if (q && !p) ++g_live;
    return q;
}

void bl_sys_release(void* p) {
    if (!p) return;
    --g_live;
    std::free(p);
}

void bl_sys_print(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) g_output.append(buffer, static_cast<size_t>(n) < sizeof buffer ? n : sizeof buffer - 1);
}

}  // extern "C"

namespace bl_test {

long live_blocks() { return g_live; }
long allocations() { return g_requests; }

void reset_allocations() {
    g_requests = 0;
    g_fail_at = 0;
    g_failed = false;
}

void fail_allocation(long k) {
    g_requests = 0;
    g_fail_at = k;
    g_failed = false;
}

bool failure_injected() { return g_failed; }

std::string take_output() {
    std::string out;
    out.swap(g_output);
    return out;
}

}  // namespace bl_test
