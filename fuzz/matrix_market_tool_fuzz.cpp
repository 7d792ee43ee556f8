// Fuzz harness: arbitrary bytes as a Matrix Market text for the command-line tool's reader; it either
// refuses the text with a file or memory error or gives a triplet matrix whose entries lie inside it.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "matrix_file.h"
#include "text_lines.h"
#include "tool_error.h"

namespace {

[[noreturn]] void violated(const char* what) {
    std::fprintf(stderr, "invalid matrix: %s\n", what);
    std::abort();
}

void require(bool holds, const char* what) {
    if (!holds) violated(what);
}

// The reader allocates the declared entry count up front, which is legitimate for a declared size of
// millions; a size line beyond this is refused before parsing so that it does not read as a fault.
constexpr long long size_cap = 1000000;

// The size line as the reader finds it: the first line after the header that is neither blank nor
// starts with '%'. True when no word of it is a whole number above the cap.
bool declared_sizes_within_cap(std::string_view text) {
    brellis_tool::LineReader lines(text);
    std::string_view line;
    lines.next(line);
    while (lines.next(line)) {
        if (brellis_tool::is_blank(line) || line[0] == '%') continue;
        for (std::string_view word : brellis_tool::split_words(line)) {
            long long value;
            if (brellis_tool::parse_whole_number(word, value) && value > size_cap) return false;
        }
        return true;
    }
    return true;
}

void check(const bl_matrix* T) {
    require(T->triplet_nnz >= 0 && T->triplet_nnz <= T->nzmax, "entry count outside the capacity");
    require(T->values != nullptr, "no values");
    for (bl_index k = 0; k < T->triplet_nnz; ++k) {
        require(T->rowind[k] >= 0 && T->rowind[k] < T->rows, "row outside the matrix");
        require(T->colptr[k] >= 0 && T->colptr[k] < T->cols, "column outside the matrix");
        require(std::isfinite(T->values[k]), "value not finite");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!declared_sizes_within_cap(text)) return -1;
    brellis_tool::Progress progress;
    try {
        brellis_tool::Matrix T = brellis_tool::read_matrix_market("input", text, progress);
        require(T != nullptr, "null matrix without an error");
        check(T.get());
    } catch (const brellis_tool::ToolError& error) {
        require(error.what()[0] != '\0', "refusal without a message");
    }
    return 0;
}
