// Typed arrays over the memory operations: the element size from the type, and counts given as
// doubles (sizes computed in floating point) refused as too large before any conversion.
#ifndef BRELLIS_ARRAYS_H
#define BRELLIS_ARRAYS_H

#include "brellis.h"
#include "core/status.h"

// n elements of T, contents undefined; null on failure, as bl_mem_alloc.
template <class T>
T* bl_array(bl_index n) {
    return static_cast<T*>(bl_mem_alloc(n, sizeof(T)));
}

// n zeroed elements of T.
template <class T>
T* bl_zero_array(bl_index n) {
    return static_cast<T*>(bl_mem_zero_alloc(n, sizeof(T)));
}

// `count` elements of T for a count held as a double, null (too large) beyond bl_index's range.
template <class T>
T* bl_array_of_count(double count) {
    if (!(count <= BL_INDEX_MAX)) return bl_fail(BL_STATUS_TOO_LARGE, nullptr);
    return bl_array<T>(static_cast<bl_index>(count));
}

// Resizes `array` to n elements; on failure false with the array untouched and still the caller's.
template <class T>
bool bl_resize_array(T*& array, bl_index n) {
    int ok = 0;
    array = static_cast<T*>(bl_mem_resize(array, n, sizeof(T), &ok));
    return ok != 0;
}

#endif
