/* The allocator and console a build of the library is bound to; each build links exactly one binding. */
#ifndef BRELLIS_BINDING_H
#define BRELLIS_BINDING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Raw allocator calls behind the four memory operations: null on failure, like malloc and friends. */
void* bl_sys_alloc(size_t bytes);
void* bl_sys_zero_alloc(size_t count, size_t size);
void* bl_sys_resize(void* p, size_t bytes);
void bl_sys_release(void* p);
/* The largest byte count the allocator serves in one block: the host's sizes, 32 bits, in the plug-ins;
 * the address space's in the standalone library. The one place the memory operations learn it. */
size_t bl_sys_max_bytes(void);

/* Formatted console output (printf-style); the library's only output. */
void bl_sys_print(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

#ifdef __cplusplus
}
#endif

#endif /* BRELLIS_BINDING_H */
