// Factor sizes from the analysis: exact for Cholesky and QR, the starting capacities for LU (whose
// pivoting decides the fill as it goes), so an LU refusal is never for more than its least need.
#include "factor_memory.h"

#include <cstdio>

#include <sys/resource.h>

#include "formats/memory_budget.h"
#include "handles.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

// A stored entry is a double and a bl_index row number.
constexpr double entry_bytes = sizeof(double) + sizeof(bl_index);

// The largest column of L: the multifrontal factorization assembles each supernode in a dense square
// front whose order is its first column's count, and that column is the largest of the supernode.
double largest_column(const bl_analysis* S) {
    if (!S->col_starts) return 0;
    bl_index most = 0;
    for (bl_index j = 0; j < S->cols; ++j) {
        const bl_index count = S->col_starts[j + 1] - S->col_starts[j];
        if (count > most) most = count;
    }
    return most;
}

std::string bytes_text(double bytes) { return brellis_formats::format_bytes(static_cast<std::uint64_t>(bytes)); }

}  // namespace

FactorMemory predicted_factor_memory(Factorization f, const bl_matrix* A, const bl_analysis* S) {
    FactorMemory need;
    need.factor_entries = S->nnz_l + (f == Factorization::cholesky ? 0 : S->nnz_u);
    need.factor_bytes = need.factor_entries * entry_bytes + 2.0 * (A->cols + 1) * sizeof(bl_index);
    if (f == Factorization::cholesky) {
        need.front_order = largest_column(S);
        need.front_bytes = need.front_order * need.front_order * sizeof(double);
    }
    return need;
}

std::string factor_needs_text(const FactorMemory& need) {
    char entries[32];
    std::snprintf(entries, sizeof entries, "%.0f", need.factor_entries);
    std::string text = bytes_text(need.factor_bytes) + " for the factors' " + entries + " entries";
    if (need.front_bytes > 0) {
        char order[32];
        std::snprintf(order, sizeof order, "%.0f", need.front_order);
        text += ", " + bytes_text(need.front_bytes) + " for the largest dense front (order " + order + ")";
    }
    return text;
}

std::string address_space_note() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return "";
    return "; this process may use at most " + brellis_formats::format_bytes(limit.rlim_cur) +
           " of address space (ulimit -v)";
}

void require_factor_memory(const std::string& method, Factorization f, const bl_matrix* A, const bl_analysis* S,
                           std::uint64_t limit) {
    const FactorMemory need = predicted_factor_memory(f, A, S);
    const double matrix_bytes = entry_count(A) * entry_bytes + (A->cols + 1.0) * sizeof(bl_index);
    const double total = matrix_bytes + need.factor_bytes + need.front_bytes;
    if (total <= static_cast<double>(limit)) return;
    computation_error("the " + method + " factorization needs at least " + bytes_text(total) + ": " +
                      factor_needs_text(need) + " and " + bytes_text(matrix_bytes) +
                      " for the matrix, more than the memory limit of " + brellis_formats::format_bytes(limit) +
                      " (raise it with --max-memory)");
}

}  // namespace brellis_tool
