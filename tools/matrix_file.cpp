// Choosing the reader by the file's first line, compressing what it read, and writing files.
#include "matrix_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text_lines.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

constexpr std::string_view banner = "%%MatrixMarket";

Matrix compress(const std::string& path, const bl_matrix* T) {
    Matrix A(bl_triplet_compress(T));
    if (!A || !bl_sum_duplicates(A.get())) computation_error(path + ": out of memory while compressing the matrix");
    return A;
}

void write_or_fail(FILE* f, const std::string& path, int written) {
    if (written < 0) {
        const int error = errno;
        std::fclose(f);
        file_error(path, 0, std::string("cannot write: ") + std::strerror(error));
    }
}

}  // namespace

bool starts_with_matrix_market_banner(std::string_view text) {
    if (text.size() < banner.size()) return false;
    for (size_t k = 0; k < banner.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) != std::tolower(static_cast<unsigned char>(banner[k])))
            return false;
    return true;
}

bool is_matrix_market_name(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".mtx") == 0;
}

LoadedMatrix read_matrix_file(const std::string& path, Progress& progress) {
    progress.stage("reading " + path);
    const std::string text = read_whole_file(path);
    LoadedMatrix loaded;
    const bool market = starts_with_matrix_market_banner(text);
    loaded.format = market ? "matrix market" : "triplet";
    Matrix T = market ? read_matrix_market(path, text, progress) : read_triplet_text(path, text, progress);
    loaded.matrix = compress(path, T.get());
    progress.finish();
    return loaded;
}

std::string write_matrix_file(const bl_matrix* A, const std::string& path) {
    const bool market = is_matrix_market_name(path);
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) file_error(path, 0, std::string("cannot open for writing: ") + std::strerror(errno));
    const bl_index n = A->cols;
    if (market) {
        write_or_fail(f, path, std::fprintf(f, "%%%%MatrixMarket matrix coordinate real general\n%% written by brellis\n"
                                                 "%d %d %d\n",
                                            A->rows, n, entry_count(A)));
    } else if (n > 0 && A->rows > 0) {
        // The triplet format stores no dimensions: they come back as the largest indices present.
        bool last_row_used = false;
        for (bl_index p = 0; p < entry_count(A); ++p) last_row_used = last_row_used || A->rowind[p] == A->rows - 1;
        if (!last_row_used || A->colptr[n] == A->colptr[n - 1])
            warn(path + ": the triplet format stores no dimensions and the last row or column is empty; "
                        "it will read back smaller than " +
                 std::to_string(A->rows) + "-by-" + std::to_string(n));
    }
    const int base = market ? 1 : 0;
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            write_or_fail(f, path, std::fprintf(f, "%d %d %.17g\n", A->rowind[p] + base, j + base, A->values[p]));
    if (std::fclose(f) != 0) file_error(path, 0, std::string("cannot write: ") + std::strerror(errno));
    return market ? "matrix market" : "triplet";
}

}  // namespace brellis_tool
