// Factor records as plain arrays and back, so that factor objects pickle by value and not by handle.
#include "factor_records.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace brellis_py {

namespace {

enum Field {
    ROWS,
    COLS,
    ROWS_EXT,
    NNZ_L,
    NNZ_U,
    PERM_INV,
    COL_ORDER,
    TREE_PARENT,
    COL_STARTS,
    LEFTMOST_COL,
    LOWER,
    UPPER,
    PIVOT_INV,
    BETAS,
    ANALYSIS_KIND,
    ANALYSIS_METHOD,
    FACTORS_KIND,
    FACTORS_METHOD,
    FACTORS_COL_ORDER,
    FIELD_COUNT
};

// The length of each index array of an analysis, by kind (see the table beside bl_analysis); 0: absent.
struct IndexLengths {
    py::ssize_t perm_inv, col_order, tree_parent, col_starts, leftmost_col, pivot_inv;
};

IndexLengths index_lengths(FactorKind kind, py::ssize_t m, py::ssize_t n, py::ssize_t rows_ext) {
    switch (kind) {
        case FactorKind::cholesky: return {n, 0, n, n + 1, 0, 0};
        case FactorKind::lu: return {0, n, 0, 0, 0, n};
        case FactorKind::qr: return {rows_ext, n, n, n, m, 0};
    }
    return {};
}

bl_kind library_kind(FactorKind kind) {
    switch (kind) {
        case FactorKind::cholesky: return BL_KIND_CHOLESKY;
        case FactorKind::lu: return BL_KIND_LU;
        case FactorKind::qr: return BL_KIND_QR;
    }
    return BL_KIND_NONE;
}

// The method a record was made by, refused when it names none the library has.
bl_method library_method(const py::handle& value) {
    const int method = value.cast<int>();
    if (method != BL_METHOD_COLUMNS && method != BL_METHOD_SUPERNODAL && method != BL_METHOD_BLOCKED)
        throw py::value_error("factor records: an unknown method");
    return static_cast<bl_method>(method);
}

template <class T>
py::object copied(const T* p, py::ssize_t n) {
    if (!p || n == 0) return py::none();
    return py::array_t<T>(n, p);
}

py::object copied_matrix(const bl_matrix* A) {
    if (!A) return py::none();
    const bl_index count = A->colptr[A->cols];
    return py::make_tuple(A->rows, A->cols, py::array_t<bl_index>(A->cols + 1, A->colptr),
                          py::array_t<bl_index>(count, A->rowind), copied(A->values, count));
}

[[noreturn]] void refuse(const std::string& what) { throw py::value_error("factor records: " + what); }

// A library-owned copy of an array of the given length whose entries lie in [low, high], or null for None
// (allowed for the optional arrays: permutations, whose null is the identity).
template <class T>
T* restored_array(const py::object& value, py::ssize_t length, const char* name, T low, T high, bool optional = false) {
    if (value.is_none()) {
        if (length != 0 && !optional) refuse(std::string(name) + " is missing");
        return nullptr;
    }
    const auto array = py::array_t<T, py::array::c_style>::ensure(value);
    if (!array || array.ndim() != 1 || array.shape(0) != length)
        refuse(std::string(name) + ": expected " + std::to_string(length) + " entries of " +
               (std::is_same_v<T, double> ? "float64" : "int32"));
    T* copy = static_cast<T*>(bl_mem_alloc(static_cast<bl_index>(length), sizeof(T)));
    if (!copy) throw std::bad_alloc();
    const T* data = array.data();
    bool inside = true;
    for (py::ssize_t k = 0; k < length; ++k) {
        copy[k] = data[k];
        inside &= !(data[k] < low) && !(high < data[k]);
    }
    if (!inside) {
        bl_mem_release(copy);
        refuse(std::string(name) + ": an entry lies outside its range");
    }
    return copy;
}

// The checks that keep a restored record from sending a solve outside its arrays or round a cycle: every
// permutation a permutation, every parent after its child, Cholesky's column pointers those of its L.
void require_permutation(const bl_index* p, bl_index n, const char* name) {
    if (!p) return;
    std::vector<char> seen(static_cast<size_t>(n), 0);
    for (bl_index k = 0; k < n; ++k) {
        if (seen[p[k]]) refuse(std::string(name) + ": not a permutation");
        seen[p[k]] = 1;
    }
}

void require_tree(const bl_index* parent, bl_index n) {
    for (bl_index k = 0; k < n; ++k)
        if (parent[k] != -1 && parent[k] <= k) refuse("tree_parent: a parent must come after its child");
}

bl_matrix* restored_matrix(const py::object& value, const char* name) {
    if (value.is_none()) return nullptr;
    const auto parts = value.cast<py::tuple>();
    if (parts.size() != 5) refuse(std::string(name) + ": not a matrix record");
    const CheckedCsc checked(name, parts[0].cast<py::ssize_t>(), parts[1].cast<py::ssize_t>(),
                             parts[2].cast<IndexArray>(), parts[3].cast<IndexArray>(),
                             py::reinterpret_borrow<py::object>(parts[4]), Layout::general);
    checked.require_values();
    const bl_matrix* A = checked.get();
    const bl_index count = checked.entries();
    bl_matrix* copy = bl_matrix_new(A->rows, A->cols, count, 1, 0);
    if (!copy) throw std::bad_alloc();
    std::copy(A->colptr, A->colptr + A->cols + 1, copy->colptr);
    std::copy(A->rowind, A->rowind + count, copy->rowind);
    std::copy(A->values, A->values + count, copy->values);
    return copy;
}

}  // namespace

py::tuple factor_records(FactorKind kind, const bl_analysis* S, const bl_factors* N) {
    const IndexLengths length = index_lengths(kind, S->rows, S->cols, S->rows_ext);
    py::tuple t(static_cast<size_t>(FIELD_COUNT));
    t[ROWS] = S->rows;
    t[COLS] = S->cols;
    t[ROWS_EXT] = S->rows_ext;
    t[NNZ_L] = S->nnz_l;
    t[NNZ_U] = S->nnz_u;
    t[PERM_INV] = copied(S->perm_inv, length.perm_inv);
    t[COL_ORDER] = copied(S->col_order, length.col_order);
    t[TREE_PARENT] = copied(S->tree_parent, length.tree_parent);
    t[COL_STARTS] = copied(S->col_starts, length.col_starts);
    t[LEFTMOST_COL] = copied(S->leftmost_col, length.leftmost_col);
    t[LOWER] = copied_matrix(N->lower);
    t[UPPER] = copied_matrix(N->upper);
    t[PIVOT_INV] = copied(N->pivot_inv, length.pivot_inv);
    t[BETAS] = copied(N->betas, kind == FactorKind::qr ? static_cast<py::ssize_t>(S->cols) : 0);
    t[ANALYSIS_KIND] = static_cast<int>(S->kind);
    t[ANALYSIS_METHOD] = static_cast<int>(S->method);
    t[FACTORS_KIND] = static_cast<int>(N->kind);
    t[FACTORS_METHOD] = static_cast<int>(N->method);
    t[FACTORS_COL_ORDER] = copied(N->col_order, kind == FactorKind::lu ? static_cast<py::ssize_t>(S->cols) : 0);
    return t;
}

RestoredFactors restore_factor_records(FactorKind kind, const py::tuple& t) {
    if (t.size() != FIELD_COUNT) refuse("expected " + std::to_string(FIELD_COUNT) + " fields");
    const auto m = t[ROWS].cast<bl_index>();
    const auto n = t[COLS].cast<bl_index>();
    const auto rows_ext = t[ROWS_EXT].cast<bl_index>();
    if (m < 0 || n < 0 || rows_ext < 0 || (kind != FactorKind::qr && (m != n || rows_ext != 0)))
        refuse("inconsistent dimensions");
    const IndexLengths length = index_lengths(kind, m, n, rows_ext);

    RestoredFactors out;
    out.analysis.reset(static_cast<bl_analysis*>(bl_mem_zero_alloc(1, sizeof(bl_analysis))));
    out.factors.reset(static_cast<bl_factors*>(bl_mem_zero_alloc(1, sizeof(bl_factors))));
    if (!out.analysis || !out.factors) throw std::bad_alloc();
    bl_analysis* S = out.analysis.get();
    bl_factors* N = out.factors.get();
    S->rows = m;
    S->cols = n;
    S->rows_ext = rows_ext;
    S->nnz_l = t[NNZ_L].cast<double>();
    S->nnz_u = t[NNZ_U].cast<double>();
    // Each array is owned by its record as soon as it is made, so a later refusal frees it.
    const bl_index last_row = kind == FactorKind::qr ? rows_ext - 1 : n - 1;
    S->perm_inv = restored_array<bl_index>(t[PERM_INV], length.perm_inv, "perm_inv", 0, last_row, true);
    S->col_order = restored_array<bl_index>(t[COL_ORDER], length.col_order, "col_order", 0, n - 1, true);
    S->tree_parent = restored_array<bl_index>(t[TREE_PARENT], length.tree_parent, "tree_parent", -1, n - 1);
    S->col_starts = restored_array<bl_index>(t[COL_STARTS], length.col_starts, "col_starts", 0,
                                             kind == FactorKind::qr ? n : BL_INDEX_MAX);
    S->leftmost_col = restored_array<bl_index>(t[LEFTMOST_COL], length.leftmost_col, "leftmost_col", -1, n);
    N->lower = restored_matrix(t[LOWER], "lower");
    N->upper = restored_matrix(t[UPPER], "upper");
    N->pivot_inv = restored_array<bl_index>(t[PIVOT_INV], length.pivot_inv, "pivot_inv", 0, n - 1);
    N->betas = restored_array<double>(t[BETAS], kind == FactorKind::qr ? n : 0, "betas", -HUGE_VAL, HUGE_VAL);
    // The column order an LU method ended with, where it changed the analysis' one.
    N->col_order = restored_array<bl_index>(t[FACTORS_COL_ORDER], kind == FactorKind::lu ? n : 0, "factors' col_order",
                                            0, n - 1, true);
    if (!N->lower || (kind != FactorKind::cholesky && !N->upper)) refuse("a factor is missing");
    const bl_index factor_rows = kind == FactorKind::qr ? rows_ext : n;
    if (N->lower->rows != factor_rows || N->lower->cols != n || (N->upper && N->upper->cols != n))
        refuse("the factors' dimensions do not fit the analysis");
    require_permutation(S->perm_inv, static_cast<bl_index>(length.perm_inv), "perm_inv");
    require_permutation(S->col_order, static_cast<bl_index>(length.col_order), "col_order");
    require_permutation(N->pivot_inv, static_cast<bl_index>(length.pivot_inv), "pivot_inv");
    require_permutation(N->col_order, n, "factors' col_order");
    if (S->tree_parent) require_tree(S->tree_parent, n);
    if (kind == FactorKind::cholesky && !std::equal(S->col_starts, S->col_starts + n + 1, N->lower->colptr))
        refuse("col_starts: not the column pointers of lower");
    // Records of another factorization would pass the length checks but not mean what this one's do.
    if (t[ANALYSIS_KIND].cast<int>() != library_kind(kind) || t[FACTORS_KIND].cast<int>() != library_kind(kind))
        refuse("the records are of another factorization");
    S->kind = N->kind = library_kind(kind);
    S->method = library_method(t[ANALYSIS_METHOD]);
    N->method = library_method(t[FACTORS_METHOD]);
    // The supernodes follow from lower's pattern, so they are found again rather than carried and
    // checked, and a record from before they were kept restores alike.
    const bool keeps_supernodes = N->method == BL_METHOD_SUPERNODAL || N->method == BL_METHOD_BLOCKED;
    if (kind != FactorKind::qr && keeps_supernodes && !bl_factors_find_supernodes(N)) throw std::bad_alloc();
    return out;
}

}  // namespace brellis_py
