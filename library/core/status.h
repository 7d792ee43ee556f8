// Recording the reason of a failure in the calling thread's status, where the failure is decided.
#ifndef BRELLIS_STATUS_H
#define BRELLIS_STATUS_H

#include "brellis.h"

void bl_status_set(bl_status s);

// Records s and hands back the operation's failure value, so that a refusal reads as one return.
template <class T>
T bl_fail(bl_status s, T failure) {
    bl_status_set(s);
    return failure;
}

#endif
