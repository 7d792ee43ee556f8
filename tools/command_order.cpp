// brellis order: a fill-reducing ordering and the fill it saves against the natural order.
#include <string>

#include "commands.h"
#include "matrix_file.h"
#include "matrix_properties.h"
#include "report.h"
#include "tool_error.h"
#include "vector_file.h"

namespace brellis_tool {

namespace {

using Count = long long;

const char* code_meaning(int code) {
    switch (code) {
        case 0: return "natural";
        case 1: return "A+A' (A'A if not square)";
        case 2: return "A'A without dense rows";
        default: return "A'A";
    }
}

// Entries of the factor the ordering is meant for: L of Cholesky for a symmetric pattern (the
// analysis reads the upper triangle only, which then describes the whole matrix), R of QR otherwise.
double factor_entries(const bl_matrix* A, int code, bool cholesky) {
    const Analysis S(cholesky ? bl_cholesky_analyze(code, A) : bl_qr_analyze(code, A, 1));
    if (!S) computation_error(std::string(cholesky ? "Cholesky" : "QR") + " analysis failed (out of memory)");
    return cholesky ? S->nnz_l : S->nnz_u;
}

}  // namespace

int run_order(const Arguments& args) {
    Progress progress;
    LoadedMatrix loaded = read_matrix_file(args.input, progress, args.max_memory);
    const bl_matrix* A = loaded.matrix.get();
    const int code = *args.code;

    progress.stage("ordering");
    const IndexArray order(bl_min_degree(code, A));
    if (code != 0 && !order) computation_error("the ordering failed (out of memory)");
    const bool cholesky = symmetry_of(A).pattern;
    progress.stage("analysing the fill");
    const double natural = factor_entries(A, 0, cholesky);
    const double ordered = code == 0 ? natural : factor_entries(A, code, cholesky);
    progress.finish();
    if (args.output) write_index_file(*args.output, order.get(), A->cols);

    Value permutation = Value::array();
    for (bl_index k = 0; k < A->cols; ++k) permutation.push(Value::of(Count{order ? order.get()[k] : k}));
    Value report = Value::object();
    report.set("file", args.input)
        .set("code", Count{code})
        .set("graph", code_meaning(code))
        .set("factor", cholesky ? "L of Cholesky (symmetric pattern)" : "R of QR")
        .set("fill_natural", natural)
        .set("fill_ordered", ordered)
        .set("fill_ratio", natural > 0 ? Value::of(ordered / natural) : Value())
        .set("permutation", std::move(permutation));
    if (args.output) report.set("written", *args.output);
    print_report(report, args.json);
    return 0;
}

}  // namespace brellis_tool
