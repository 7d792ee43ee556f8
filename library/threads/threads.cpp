// Worker threads: the count the caller sets (one by default, so nothing is started) and a fork-join
// run on one pool of workers, started on first use and kept for every later run.
#include "threads/threads.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "brellis.h"

namespace {

std::atomic<int> g_threads{1};

// One fork-join run: shares 1 .. threads-1 are offered to the pool, and whichever thread claims a
// share first runs it; the caller takes share 0 and then every share no worker has claimed yet.
// Claims and the count of running shares change under the pool's lock, so once the caller has seen
// every share claimed and none running, no worker can still reach the job.
struct Job {
    int threads, count;
    void (*task)(void*, int);
    void* context;
    int next_share = 1;
    int running = 0;
};

void run_share(const Job& job, int share) {
    for (int t = share; t < job.count; t += job.threads) job.task(job.context, t);
}

// The workers wait for offers until the process ends; the pool is never destroyed, so no worker can
// outlive the objects it uses.
class Pool {
public:
    void run(Job& job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            grow(job.threads - 1);
            for (int s = 1; s < job.threads; ++s) queue_.push_back(&job);
        }
        offered_.notify_all();
        run_share(job, 0);
        std::unique_lock<std::mutex> lock(mutex_);
        for (int s; (s = claim(job)) > 0;) {
            lock.unlock();
            run_share(job, s);
            lock.lock();
            --job.running;
        }
        // Offers no worker took would point at a finished job.
        queue_.erase(std::remove(queue_.begin(), queue_.end(), &job), queue_.end());
        finished_.wait(lock, [&] { return job.running == 0; });
    }

    // Whether the calling thread is one of the pool's: a run from inside a share stays on its thread.
    static bool on_worker() { return t_worker; }

private:
    // Under the lock: the share to run next, counted as running; 0 when none is left.
    static int claim(Job& job) {
        if (job.next_share >= job.threads) return 0;
        ++job.running;
        return job.next_share++;
    }

    // Starts workers up to `count`; one the system refuses leaves its shares to the callers.
    void grow(int count) {
        while (static_cast<int>(workers_.size()) < count) {
            try {
                workers_.emplace_back([this] { serve(); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }

    void serve() {
        t_worker = true;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            offered_.wait(lock, [&] { return !queue_.empty(); });
            Job& job = *queue_.front();
            queue_.pop_front();
            const int s = claim(job);
            if (s == 0) continue;
            lock.unlock();
            run_share(job, s);
            lock.lock();
            if (--job.running == 0) finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable offered_, finished_;
    std::deque<Job*> queue_;
    std::vector<std::thread> workers_;
    static thread_local bool t_worker;
};

thread_local bool Pool::t_worker = false;

// A child of fork has none of the parent's workers: it starts a pool of its own, and the parent's,
// whose threads and lock state it cannot use, is set aside untouched.
Pool* g_pool = nullptr;
Pool* g_pool_of_parent = nullptr;
std::once_flag g_pool_started;

void forget_pool_in_child() {
    g_pool_of_parent = g_pool;
    g_pool = new Pool;
}

Pool& pool() {
    std::call_once(g_pool_started, [] {
        g_pool = new Pool;
        pthread_atfork(nullptr, nullptr, forget_pool_in_child);
    });
    return *g_pool;
}

}  // namespace

extern "C" int bl_set_threads(int count) { return g_threads.exchange(std::clamp(count, 1, BL_MAX_THREADS)); }

int bl_thread_count() { return g_threads.load(); }

void bl_run_tasks(int threads, int count, void (*task)(void*, int), void* context) {
    threads = std::clamp(std::min(threads, count), 1, BL_MAX_THREADS);
    Job job{threads, count, task, context};
    if (threads == 1 || Pool::on_worker()) {
        for (int s = 0; s < threads; ++s) run_share(job, s);
        return;
    }
    pool().run(job);
}
