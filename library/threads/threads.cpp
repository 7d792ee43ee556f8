// Worker threads: the count the caller sets (one by default, so nothing is started) and a fork-join run.
#include "threads/threads.h"

#include <pthread.h>

#include <atomic>

#include "brellis.h"

namespace {

constexpr int kMaxThreads = 64;

std::atomic<int> g_threads{1};

struct Share {
    int first, stride, count;
    void (*task)(void*, int);
    void* context;
};

void run_share(const Share& s) {
    for (int t = s.first; t < s.count; t += s.stride) s.task(s.context, t);
}

void* worker(void* share) {
    run_share(*static_cast<Share*>(share));
    return nullptr;
}

}  // namespace

extern "C" int bl_set_threads(int count) {
    if (count < 1) count = 1;
    if (count > kMaxThreads) count = kMaxThreads;
    return g_threads.exchange(count);
}

int bl_thread_count() { return g_threads.load(); }

void bl_run_tasks(int threads, int count, void (*task)(void*, int), void* context) {
    if (threads > count) threads = count;
    if (threads > kMaxThreads) threads = kMaxThreads;
    if (threads < 1) threads = 1;
    Share shares[kMaxThreads];
    pthread_t ids[kMaxThreads];
    bool started[kMaxThreads] = {};
    for (int i = 0; i < threads; ++i) shares[i] = {i, threads, count, task, context};
    for (int i = 1; i < threads; ++i) started[i] = pthread_create(&ids[i], nullptr, worker, &shares[i]) == 0;
    run_share(shares[0]);
    for (int i = 1; i < threads; ++i) {
        if (started[i])
            pthread_join(ids[i], nullptr);
        else
            run_share(shares[i]);
    }
}
