// The calling thread's failure reason and the words that describe each reason.
#include "core/status.h"

namespace {

// Keeps the last recorded failure reason separately for each thread, so a failure in one thread
// never shows in another. Reading leaves the reason in place until it is overwritten or cleared,
// so clear it before a call whose outcome is to be told apart.
thread_local bl_status g_status = BL_STATUS_OK;

}  // namespace

void bl_status_set(bl_status s) { g_status = s; }

extern "C" {

bl_status bl_last_status(void) { return g_status; }

void bl_clear_status(void) { g_status = BL_STATUS_OK; }

const char* bl_status_text(bl_status s) {
    switch (s) {
        case BL_STATUS_OK: return "no failure";
        case BL_STATUS_OUT_OF_MEMORY: return "out of memory";
        case BL_STATUS_NOT_POSITIVE_DEFINITE: return "not positive definite";
        case BL_STATUS_SINGULAR: return "singular";
        case BL_STATUS_NOT_FINITE: return "a NaN or infinite value";
        case BL_STATUS_TOO_LARGE: return "beyond the library's size limits";
        case BL_STATUS_INVALID: return "invalid arguments";
        case BL_STATUS_INTERRUPTED: return "interrupted";
    }
    // Reached only by a value outside the cases above, so the result is never null.
    return "unknown status";
}

}  // extern "C"
