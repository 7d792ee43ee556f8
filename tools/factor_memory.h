// The memory a factorization will take, predicted from its analysis and checked against --max-memory
// before the numeric work starts.
#ifndef BRELLIS_TOOL_FACTOR_MEMORY_H
#define BRELLIS_TOOL_FACTOR_MEMORY_H

#include <cstdint>
#include <string>

#include "brellis.h"
#include "ordering.h"

namespace brellis_tool {

struct FactorMemory {
    double factor_entries = 0;  // of L (and U or R), as the analysis counts them
    double factor_bytes = 0;    // their values and row indices
    double front_order = 0;     // order of the largest dense front (Cholesky; 0 for the others)
    double front_bytes = 0;
};

// What the factorization of A with analysis S will hold at its peak, beside A itself.
FactorMemory predicted_factor_memory(Factorization f, const bl_matrix* A, const bl_analysis* S);

// "864.2 MB for the factors' 72006000 entries, 1.2 GB for the largest dense front (order 12000)": the
// amounts of a prediction, for messages.
std::string factor_needs_text(const FactorMemory& need);

// "; this process may use at most 256.0 MB of address space (ulimit -v)" when such a limit is set,
// else empty: the likely cause of memory running out well below the machine's.
std::string address_space_note();

// Raises a computation error naming the amounts when A, its factors and the largest front need more
// than limit bytes; method names the factorization in the message ("Cholesky").
void require_factor_memory(const std::string& method, Factorization f, const bl_matrix* A, const bl_analysis* S,
                           std::uint64_t limit);

}  // namespace brellis_tool

#endif
