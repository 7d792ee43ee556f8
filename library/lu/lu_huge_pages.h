// A hint that a large array of the blocked LU written by several threads be backed by huge pages, so
// that its first writing costs a few hundred page faults instead of one per small page.
#ifndef BRELLIS_LU_HUGE_PAGES_H
#define BRELLIS_LU_HUGE_PAGES_H

#include <stddef.h>

// Only a hint: memory that cannot take it, or a system without it, is left as it is.
void bl_lu_prefer_huge_pages(void* p, size_t bytes);

#endif
