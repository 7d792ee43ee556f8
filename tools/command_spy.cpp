// brellis spy: the pattern as an SVG picture, as given, after an ordering, or in block form.
#include "atomic_output.h"
#include "commands.h"
#include "matrix_file.h"
#include "matrix_properties.h"
#include "report.h"
#include "spy_plot.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

// A square matrix is ordered symmetrically (P*A*P'), as a Cholesky or LU factorization would see it;
// a rectangular one by its columns (A*Q), as QR would.
Matrix ordered_pattern(const bl_matrix* A, int code) {
    const IndexArray order(bl_min_degree(code, A));
    if (code != 0 && !order) computation_error(std::string("the ordering failed: ") + bl_status_text(bl_last_status()));
    return permuted_pattern(A, A->rows == A->cols ? order.get() : nullptr, order.get());
}

Matrix block_pattern(const bl_matrix* A, std::vector<BlockOutline>& outlines, long long& fine_blocks) {
    const Blocks D(bl_dm_decompose(A, 0));
    if (!D) computation_error(std::string("the block decomposition failed: ") + bl_status_text(bl_last_status()));
    for (bl_index b = 0; b < D->block_count; ++b)
        outlines.push_back({D->row_bounds[b], D->row_bounds[b + 1] - D->row_bounds[b], D->col_bounds[b],
                            D->col_bounds[b + 1] - D->col_bounds[b], false});
    // The coarse blocks: rows R1 by columns C0 and C1; R2 by C2; R3 and R0 by C3.
    const bl_index* cr = D->coarse_rows;
    const bl_index* cc = D->coarse_cols;
    outlines.push_back({cr[0], cr[1] - cr[0], cc[0], cc[2] - cc[0], true});
    outlines.push_back({cr[1], cr[2] - cr[1], cc[2], cc[3] - cc[2], true});
    outlines.push_back({cr[2], cr[4] - cr[2], cc[3], cc[4] - cc[3], true});
    fine_blocks = D->block_count;
    return permuted_pattern(A, D->row_perm, D->col_perm);
}

}  // namespace

int run_spy(const Arguments& args) {
    Progress progress;
    // A plot as given needs the matrix alone; an ordering or a decomposition needs its workspace and
    // a permuted copy.
    const StageNeeds needs{"spy", 24, 44, 32};
    LoadedMatrix loaded = read_matrix_file(
        args.input, progress, args.dm || args.code ? MemoryBudget{args.max_memory, needs} : args.max_memory);
    const bl_matrix* A = loaded.matrix.get();
    progress.stage("preparing the plot");
    std::vector<BlockOutline> outlines;
    Matrix shown;
    std::string view = "as given";
    long long fine_blocks = -1;
    if (args.dm) {
        view = "block decomposition A(row_perm, col_perm)";
        shown = block_pattern(A, outlines, fine_blocks);
    } else if (args.code) {
        view = std::string(A->rows == A->cols ? "P*A*P'" : "A*Q") + " for code " + std::to_string(*args.code);
        shown = ordered_pattern(A, *args.code);
    }
    const bl_matrix* plotted = shown ? shown.get() : A;
    const std::string svg = spy_svg(plotted, outlines, args.input + " (" + view + ")");
    progress.finish();

    OutputFile out(*args.output);
    out.write(svg);
    out.commit();

    Value report = Value::object();
    report.set("file", args.input)
        .set("view", view)
        .set("rows", static_cast<long long>(A->rows))
        .set("columns", static_cast<long long>(A->cols))
        .set("entries", static_cast<long long>(entry_count(A)))
        .set("drawing", spy_uses_density_grid(plotted) ? "density grid" : "dots")
        .set("written", *args.output);
    if (fine_blocks >= 0) report.set("fine_blocks", fine_blocks);
    print_report(report, args.json);
    return 0;
}

}  // namespace brellis_tool
