// Progress of a factorization: work done on any thread, reported to the caller's callback from the
// thread that started it, at most about five times a second.
#ifndef BRELLIS_PROGRESS_H
#define BRELLIS_PROGRESS_H

#include <atomic>
#include <chrono>
#include <thread>

#include "brellis.h"

class bl_progress_meter {
public:
    // Takes the callback set on the calling thread; total is the work the factorization will do, in
    // any unit the adds use (a total of 0 or less reports no fraction but 0).
    explicit bl_progress_meter(double total);

    // From any thread: `work` more is done. False once the caller has asked to stop.
    bool add(double work);
    // Whether the caller asked to stop, as seen by any thread.
    bool stopped() const { return stop_.load(std::memory_order_relaxed); }
    // Records the interruption as the calling thread's failure reason when it happened, and returns
    // whether it did.
    bool interrupted() const;

private:
    bl_progress_fn fn_;
    void* user_;
    double total_;
    std::thread::id owner_;
    std::atomic<double> done_{0};
    std::atomic<bool> stop_{false};
    std::chrono::steady_clock::time_point next_;
};

#endif
