// brellis order: a fill-reducing ordering and the fill it saves against the natural order.
#include <string>

#include "commands.h"
#include "matrix_file.h"
#include "matrix_properties.h"
#include "ordering.h"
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

// Entries of the factor the ordering p (null: natural) is meant for: L of Cholesky for a symmetric
// pattern (the analysis reads the upper triangle only, which then describes the whole matrix), R of QR
// otherwise.
double factor_entries(const bl_matrix* A, const bl_index* p, bool cholesky) {
    const Analysis S(cholesky ? bl_cholesky_analyze_perm(A, p) : bl_qr_analyze_perm(A, p));
    if (!S)
        computation_error(std::string(cholesky ? "Cholesky" : "QR") +
                          " analysis failed: " + bl_status_text(bl_last_status()));
    return cholesky ? S->nnz_l : S->nnz_u;
}

}  // namespace

int run_order(const Arguments& args) {
    Progress progress;
    // The ordering's graph and workspace, the analyses, and the permutation's report line by line.
    const StageNeeds needs{"order", 16, 180, 40};
    LoadedMatrix loaded = read_matrix_file(args.input, progress, {args.max_memory, needs});
    const bl_matrix* A = loaded.matrix.get();
    const OrderingRequest ordering = requested_ordering(args.code, args.metis);
    const bool metis = ordering.source == OrderingRequest::Source::metis;

    progress.stage("ordering");
    const std::vector<bl_index> order = column_order(A, ordering);
    const bl_index* p = order.empty() ? nullptr : order.data();
    const bool cholesky = symmetry_of(loaded).pattern;
    progress.stage("analysing the fill");
    const double natural = factor_entries(A, nullptr, cholesky);
    const double ordered = p ? factor_entries(A, p, cholesky) : natural;
    progress.finish();
    if (args.output) write_index_file(*args.output, p, A->cols);

    Value permutation = Value::array();
    for (bl_index k = 0; k < A->cols; ++k) permutation.push(Value::of(Count{p ? p[k] : k}));
    Value report = Value::object();
    report.set("file", args.input);
    if (metis) report.set("ordering", "metis");
    else report.set("code", Count{ordering.code});
    report.set("graph", metis ? "A+A' (A'A if not square), nested dissection" : code_meaning(ordering.code))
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
