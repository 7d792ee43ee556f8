// Fuzz harness: arbitrary bytes as a matrix file for the command-line tool's readers, Matrix Market or
// triplet text as the first bytes say; each either refuses the text with a file or memory error or gives
// a compressed matrix whose entries lie inside it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "formats/text_source.h"
#include "matrix_file.h"
#include "tool_error.h"

namespace {

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "invalid matrix: %s\n", what);
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) violated(what);
}

// Declared sizes needing more are refused by the readers before they allocate.
constexpr std::uint64_t memory_limit = std::uint64_t{64} << 20;

void check(const bl_matrix* A) {
    require(A->triplet_nnz == -1, "not compressed");
    require(A->values != nullptr, "no values");
    require(A->colptr[0] == 0, "first column pointer");
    for (bl_index j = 0; j < A->cols; ++j) {
        require(A->colptr[j] <= A->colptr[j + 1], "column pointers decrease");
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            require(A->rowind[p] >= 0 && A->rowind[p] < A->rows, "row outside the matrix");
            require(std::isfinite(A->values[p]), "value not finite");
        }
    }
    require(A->colptr[A->cols] <= A->nzmax, "more entries than capacity");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    brellis_tool::Progress progress;
    try {
        brellis_formats::TextSource source(text);
        brellis_tool::Matrix A = brellis_tool::starts_with_matrix_market_banner(text)
                                     ? brellis_tool::read_matrix_market("input", source, progress, memory_limit)
                                     : brellis_tool::read_triplet_text("input", source, progress, memory_limit);
        require(A != nullptr, "null matrix without an error");
        check(A.get());
    } catch (const brellis_tool::ToolError& error) {
        require(error.what()[0] != '\0', "refusal without a message");
    }
    return 0;
}
