// Worker threads of the standalone library's factorizations: the caller's count and a fork-join run.
#ifndef BRELLIS_THREADS_H
#define BRELLIS_THREADS_H

#include <atomic>

// The count last given to bl_set_threads (1 when never called).
int bl_thread_count();

// Runs task(context, t) for t = 0 .. count-1 on at most `threads` threads, the calling one included,
// and returns when all are done. Share i (i < threads) runs the tasks t with t % threads == i one
// after another, so per-share scratch indexed by t % threads is never used by two at once. Results
// must not depend on which thread runs a task; a thread that cannot be started leaves its share to the
// caller, which runs it after its own.
void bl_run_tasks(int threads, int count, void (*task)(void* context, int t), void* context);

// The same for any callable f(t).
template <class F>
void bl_run_tasks(int threads, int count, F& f) {
    bl_run_tasks(
        threads, count, [](void* c, int t) { (*static_cast<F*>(c))(t); }, &f);
}

// Runs task(t, share) for t = 0 .. count-1 on at most `threads` threads: each share takes the lowest
// task no share has taken yet, so tasks of uneven length, given longest first, even out whatever the
// load. share (below `threads`) tells which share runs the task, for its scratch; results must not
// depend on it.
template <class F>
void bl_run_claimed_tasks(int threads, int count, F& f) {
    std::atomic<int> next{0};
    auto share = [&](int s) {
        for (int t; (t = next.fetch_add(1, std::memory_order_relaxed)) < count;) f(t, s);
    };
    bl_run_tasks(threads, threads, share);
}

#endif
