// Pages of the blocked LU's large arrays mapped ahead of their first writes.
#ifndef BRELLIS_LU_PREFAULT_H
#define BRELLIS_LU_PREFAULT_H

#include <cstddef>
#include <cstdint>

// Asks the system to map the whole pages of [start, start + bytes) for writing now: the factors'
// arrays are written once each, and one request for all their pages costs less than a fault a page.
// Where the system has no such request, or refuses it, the pages are mapped at their first writes as
// before; nothing else changes.
void bl_lu_prefault(void* start, size_t bytes);

// The same for elements [from, to) of an array.
template <class T>
void bl_lu_prefault(T* array, int64_t from, int64_t to) {
    if (array && to > from) bl_lu_prefault(array + from, static_cast<size_t>(to - from) * sizeof(T));
}

#endif
