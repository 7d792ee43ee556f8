// The progress callback of each thread, the meter the factorizations report through, and the flop
// counts of analyses.
#include "core/progress.h"

#include "core/status.h"

namespace {

struct Callback {
    bl_progress_fn fn = nullptr;
    void* user = nullptr;
};

thread_local Callback g_callback;

// A person reads about five updates a second; more would cost the caller's drawing for nothing.
constexpr std::chrono::milliseconds kInterval{200};

}  // namespace

bl_progress_meter::bl_progress_meter(double total)
    : fn_(g_callback.fn),
      user_(g_callback.user),
      total_(total),
      owner_(std::this_thread::get_id()),
      next_(std::chrono::steady_clock::now()) {}

bool bl_progress_meter::add(double work) {
    if (!fn_) return true;
    double done = done_.load(std::memory_order_relaxed);
    while (!done_.compare_exchange_weak(done, done + work, std::memory_order_relaxed)) {}
    if (std::this_thread::get_id() != owner_ || stopped()) return !stopped();
    const auto now = std::chrono::steady_clock::now();
    if (now < next_) return true;
    next_ = now + kInterval;
    const double fraction = total_ > 0 ? (done + work) / total_ : 0;
    if (fn_(fraction < 1 ? fraction : 1, user_) != 0) stop_.store(true, std::memory_order_relaxed);
    return !stopped();
}

bool bl_progress_meter::interrupted() const { return stopped() && bl_fail(BL_STATUS_INTERRUPTED, true); }

extern "C" {

void bl_set_progress(bl_progress_fn fn, void* user) { g_callback = {fn, user}; }

double bl_analysis_flops(const bl_analysis* S) {
    if (!S) return bl_fail(BL_STATUS_INVALID, -1.0);
    const bl_index n = S->cols;
    if (S->kind == BL_KIND_CHOLESKY && S->col_starts) {
        double flops = 0;
        for (bl_index j = 0; j < n; ++j) {
            const double count = S->col_starts[j + 1] - S->col_starts[j];
            flops += count * count;
        }
        return flops;
    }
    // Columns of L and U of the starting capacity's average length, each column updated by as many.
    if (S->kind == BL_KIND_LU && n > 0) return S->nnz_l * S->nnz_l / n;
    return -1;
}

}  // extern "C"
