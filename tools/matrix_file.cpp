// Choosing the reader by the file's first line and compressing what it read.
#include "matrix_file.h"

#include <cctype>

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

}  // namespace brellis_tool
