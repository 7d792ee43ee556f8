// brellis info: what kind of matrix a file holds.
#include <algorithm>

#include "commands.h"
#include "matrix_file.h"
#include "matrix_properties.h"
#include "report.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

using Count = long long;

// Gathers the facts about one matrix into a report: symmetry, norm, structural rank, block
// decomposition and strong components. run_info loads the matrix and calls the two helpers here,
// which each run a library decomposition and end the command with a computation error if it yields
// nothing. The report is printed only once everything has succeeded.
Value block_decomposition(const bl_matrix* A) {
    const Blocks D(bl_dm_decompose(A, 0));
    if (!D) computation_error(std::string("the block decomposition failed: ") + bl_status_text(bl_last_status()));
    const bl_index* cr = D->coarse_rows;
    const bl_index* cc = D->coarse_cols;
    Value rows = Value::object();
    // Sizes are differences of neighbouring bounds: 0, 2, 5, 9, 9 gives R1 = 2, R2 = 3, R3 = 4 and
    // R0 = 0. R0 is the last range of the rows, whereas C0 is the first of the columns.
    rows.set("R1", Count{cr[1] - cr[0]})
        .set("R2", Count{cr[2] - cr[1]})
        .set("R3", Count{cr[3] - cr[2]})
        .set("R0", Count{cr[4] - cr[3]});
    Value cols = Value::object();
    cols.set("C0", Count{cc[1] - cc[0]})
        .set("C1", Count{cc[2] - cc[1]})
        .set("C2", Count{cc[3] - cc[2]})
        .set("C3", Count{cc[4] - cc[3]});
    // The largest block is the one covering most positions; ties go to the first.
    bl_index largest = -1;
    // Below any area, so that a first block without rows or columns, of area 0, is still chosen.
    Count largest_area = -1;
    for (bl_index b = 0; b < D->block_count; ++b) {
        // The first factor is widened before the multiplication: 100000 by 100000 would overflow a
        // 32-bit index.
        const Count area = Count{D->row_bounds[b + 1] - D->row_bounds[b]} * (D->col_bounds[b + 1] - D->col_bounds[b]);
        if (area > largest_area) largest = b, largest_area = area;
    }
    Value block = Value::object();
    // Without blocks largest stays -1, and the report gets an empty value in place of sizes.
    if (largest >= 0)
        block.set("rows", Count{D->row_bounds[largest + 1] - D->row_bounds[largest]})
            .set("columns", Count{D->col_bounds[largest + 1] - D->col_bounds[largest]});
    Value dm = Value::object();
    dm.set("coarse_rows", std::move(rows))
        .set("coarse_columns", std::move(cols))
        .set("fine_blocks", Count{D->block_count})
        .set("largest_block", largest >= 0 ? std::move(block) : Value());
    return dm;
}

Count strong_component_count(bl_matrix* A) {
    const Blocks D(bl_strong_components(A));
    if (!D) computation_error(std::string("finding the strong components failed: ") + bl_status_text(bl_last_status()));
    return D->block_count;
}

}  // namespace

int run_info(const Arguments& args) {
    Progress progress;
    // A transpose for the symmetry test of a general file, then the matching and the decompositions.
    const StageNeeds needs{"info", 24, 24, 40};
    LoadedMatrix loaded = read_matrix_file(args.input, progress, {args.max_memory, needs});
    bl_matrix* A = loaded.matrix.get();
    // Strong components are sought only for a square matrix; otherwise the report holds an empty
    // value and strong_component_count is not called.
    const bool square = A->rows == A->cols;

    progress.stage("analysing");
    const SymmetryFacts symmetry = symmetry_of(loaded);
    Value report = Value::object();
    report.set("file", args.input)
        .set("format", loaded.format)
        .set("rows", Count{A->rows})
        .set("columns", Count{A->cols})
        .set("entries", Count{entry_count(A)})
        .set("pattern_symmetric", symmetry.pattern)
        .set("values_symmetric", symmetry.values)
        .set("positive_diagonal", has_positive_diagonal(A))
        .set("norm_1", bl_matrix_norm1(A))
        .set("structural_rank", Count{structural_rank(A)})
        .set("block_decomposition", block_decomposition(A))
        .set("strong_components", square ? Value::of(strong_component_count(A)) : Value());
    progress.finish();
    print_report(report, args.json);
    return 0;
}

}  // namespace brellis_tool
