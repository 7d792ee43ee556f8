// The plug-in binding of the library: the host's allocator and console.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "core/binding.h"
#include "mex.h"

extern "C" {

// Blocks from the host's allocator are reclaimed by the host when the plug-in call ends unless made
// persistent, which is what lets a failed call leave nothing behind.
void* bl_sys_alloc(size_t bytes) { return mxMalloc(bytes); }

void* bl_sys_zero_alloc(size_t count, size_t size) { return mxCalloc(count, size); }

void* bl_sys_resize(void* p, size_t bytes) { return mxRealloc(p, bytes); }

void bl_sys_release(void* p) { mxFree(p); }

// The host counts sizes in 32 bits.
size_t bl_sys_max_bytes(void) { return UINT32_MAX; }

// The text is formatted here and passed as one argument, so the host never interprets a format of ours.
void bl_sys_print(const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length >= 0 && static_cast<size_t>(length) >= sizeof line) {
        char* whole = static_cast<char*>(mxMalloc(static_cast<size_t>(length) + 1));
        if (whole) {
            std::vsnprintf(whole, static_cast<size_t>(length) + 1, format, again);
            mexPrintf("%s", whole);
            mxFree(whole);
        } else {
            mexPrintf("%s", line);  // the truncated text is better than none
        }
    } else if (length > 0) {
        mexPrintf("%s", line);
    }
    va_end(again);
}

}  // extern "C"
