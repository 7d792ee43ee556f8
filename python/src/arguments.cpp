// Scalar and permutation arguments from Python, checked where they enter the core.
#include "arguments.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <string>

namespace brellis_py {

namespace {

constexpr int max_threads = BL_MAX_THREADS;

// The cores this process may run on, which is what a user expects "all of them" to mean under taskset
// or a container's limits.
int available_cores() {
    cpu_set_t set;
    // Pid 0 asks for the calling thread's own mask; if the query fails, one thread is the
    // fallback.
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    return std::max(1, std::min(CPU_COUNT(&set), max_threads));
}

// The affinity is read once, at the first use, so a mask changed later does not move the default.
std::atomic<int>& module_threads() {
    static std::atomic<int> count{available_cores()};
    return count;
}

int checked_threads(long long count) {
    // The range is tested in 64 bits, before the narrowing: 2^32 + 1 cast first could pass as 1.
    if (count < 1 || count > max_threads)
        throw py::value_error("threads: must lie in 1 .. " + std::to_string(max_threads) + ", not " +
                              std::to_string(count));
    return static_cast<int>(count);
}

}  // namespace

bl_index ordering_code(bl_index code) {
    if (code < 0 || code > 3) throw py::value_error("ordering code must be 0, 1, 2 or 3, not " + std::to_string(code));
    return code;
}

const bl_index* user_permutation(const py::object& perm, bl_index n, IndexArray& holder) {
    if (perm.is_none()) return nullptr;
    // The cast may build a new array, so the returned pointer is good only while holder keeps that
    // array.
    holder = perm.cast<IndexArray>();
    // The dimension count comes first because a zero-dimensional array has no shape(0) to read.
    if (holder.ndim() != 1 || holder.shape(0) != n)
        throw py::value_error("ordering: expected a permutation of " + std::to_string(n) + " entries");
    return holder.data();
}

int thread_count(const py::object& threads) {
    if (threads.is_none()) return module_threads().load();
    // Python's bool is a subclass of int, so without its own test True would be taken as 1 thread.
    if (py::isinstance<py::bool_>(threads) || !py::isinstance<py::int_>(threads))
        throw py::type_error("threads: must be an integer or None");
    return checked_threads(threads.cast<long long>());
}

void bind_arguments(py::module_& m) {
    // The count is checked before the exchange, so a refused one leaves the setting as it was; the
    // exchange stores the new count and fetches the old in one atomic step.
    m.def(
        "set_threads", [](long long count) { return module_threads().exchange(checked_threads(count)); },
        "Sets the threads the factorizations and solves use when given no threads= (1 .. 64); returns the\n"
        "previous setting. The default is the number of cores this process may run on. Results are the\n"
        "same bytes for every count.");
    m.def(
        "get_threads", [] { return module_threads().load(); },
        "The threads the factorizations and solves use when given no threads=.");
}

}  // namespace brellis_py
