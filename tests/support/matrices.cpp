// Test matrices: builders, column readers, dense twins, generators and the fixture reader.
#include "matrices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>

#include "formats/matrix_market_header.h"

namespace bl_test {

// Places entries by a counting sort on their columns, with no sorting by row, so the order of the
// list survives inside each column and repeated positions stay separate. The other builders and
// generators here end in this call and control row order, duplicates and the diagonal's place
// purely by the order in which they push entries.
Matrix make_matrix(bl_index m, bl_index n, const std::vector<Entry>& entries, bool values) {
    Matrix A(bl_matrix_new(m, n, static_cast<bl_index>(entries.size()), values, 0));
    if (!A) throw std::runtime_error("make_matrix: out of memory");
    std::vector<bl_index> count(static_cast<size_t>(n) + 1, 0);
    // Tallies are shifted up by one so that the running sum turns them into column starts: with n
    // = 3 and entries in columns 0, 2, 2, count goes from 0,1,0,2 to 0,1,1,3.
    for (const Entry& e : entries) ++count[static_cast<size_t>(e.col) + 1];
    for (bl_index j = 0; j < n; ++j) count[j + 1] += count[j];
    // The starts must be copied out before the next loop, which uses count[col] as the next free
    // slot of each column and so advances it.
    std::copy(count.begin(), count.end(), A->colptr);
    for (const Entry& e : entries) {
        const bl_index p = count[e.col]++;
        A->rowind[p] = e.row;
        if (values) A->values[p] = e.value;
    }
    return A;
}

Matrix full_matrix(bl_index m, bl_index n, bool values) {
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = 0; i < m; ++i) entries.push_back({i, j, i + j + 1.0});
    return make_matrix(m, n, entries, values);
}

Matrix pattern_matrix(bl_index m, bl_index n, const std::vector<std::pair<bl_index, bl_index>>& positions) {
    std::vector<Entry> entries;
    for (const auto& rc : positions) entries.push_back({rc.first, rc.second, 1.0});
    return make_matrix(m, n, entries, false);
}

std::vector<bl_index> column_rows(const bl_matrix* A, bl_index j) {
    return std::vector<bl_index>(A->rowind + A->colptr[j], A->rowind + A->colptr[j + 1]);
}

// Needs a matrix with values; a pattern has no array to read here.
std::vector<double> column_values(const bl_matrix* A, bl_index j) {
    return std::vector<double>(A->values + A->colptr[j], A->values + A->colptr[j + 1]);
}

bool has_duplicates(const bl_matrix* A) {
    for (bl_index j = 0; j < A->cols; ++j) {
        const std::vector<bl_index> rows = column_rows(A, j);
        // The set collapses equal rows, so it is smaller than the list exactly when some row
        // repeats.
        if (std::set<bl_index>(rows.begin(), rows.end()).size() != rows.size()) return true;
    }
    return false;
}

Dense to_dense(const bl_matrix* A) {
    Dense D(A->rows, A->cols);
    // A nonnegative triplet_nnz marks triplet form, where colptr holds one column index per entry
    // instead of the column starts.
    if (A->triplet_nnz >= 0) {
        for (bl_index k = 0; k < A->triplet_nnz; ++k)
            D.at(A->rowind[k], A->colptr[k]) += A->values ? A->values[k] : 1.0;
        return D;
    }
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            D.at(A->rowind[p], j) += A->values ? A->values[p] : 1.0;
    return D;
}

// Zeros are dropped, so a matrix taken through to_dense and back loses its explicit zeros, its
// duplicates and any entries that summed to zero.
Matrix from_dense(const Dense& D) {
    std::vector<Entry> entries;
    for (bl_index j = 0; j < D.cols; ++j)
        for (bl_index i = 0; i < D.rows; ++i)
            if (D.at(i, j) != 0.0) entries.push_back({i, j, D.at(i, j)});
    return make_matrix(D.rows, D.cols, entries);
}

Dense dense_multiply(const Dense& A, const Dense& B) {
    Dense C(A.rows, B.cols);
    for (bl_index j = 0; j < B.cols; ++j)
        for (bl_index k = 0; k < A.cols; ++k)
            for (bl_index i = 0; i < A.rows; ++i) C.at(i, j) += A.at(i, k) * B.at(k, j);
    return C;
}

Dense dense_transpose(const Dense& A) {
    Dense T(A.cols, A.rows);
    for (bl_index j = 0; j < A.cols; ++j)
        for (bl_index i = 0; i < A.rows; ++i) T.at(j, i) = A.at(i, j);
    return T;
}

double max_abs_difference(const Dense& A, const Dense& B) {
    // Infinity for mismatched shapes fails any finite tolerance, and returning early keeps the
    // loop below from indexing past the smaller array.
    if (A.rows != B.rows || A.cols != B.cols) return INFINITY;
    double d = 0;
    for (size_t k = 0; k < A.a.size(); ++k) d = std::max(d, std::fabs(A.a[k] - B.a[k]));
    return d;
}

Dense symmetric_twin(const bl_matrix* A, const bl_index* pinv, bool pattern) {
    const bl_index n = A->cols;
    Dense D(n, n);
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) {
            const bl_index i = A->rowind[p];
            // Entries below the diagonal are ignored, so A may store both triangles; the lower
            // half of the result comes from mirroring the upper one.
            if (i > j) continue;
            const bl_index i2 = pinv ? pinv[i] : i, j2 = pinv ? pinv[j] : j;
            // Both mirrored positions are assigned, not added to, so a diagonal entry is counted
            // once. With pinv = {2, 0, 1}, the entry at (0, 1) lands at (2, 0) and (0, 2).
            D.at(i2, j2) = D.at(j2, i2) = A->values && !pattern ? A->values[p] : 1.0;
        }
    return D;
}

// Each column contributes the products of all pairs of its entries, so a column with 3 entries
// costs 9 updates however many rows L has. Storage order does not matter.
Dense product_with_transpose(const bl_matrix* L) {
    Dense G(L->rows, L->rows);
    for (bl_index j = 0; j < L->cols; ++j)
        for (bl_index p = L->colptr[j]; p < L->colptr[j + 1]; ++p)
            for (bl_index q = L->colptr[j]; q < L->colptr[j + 1]; ++q)
                G.at(L->rowind[p], L->rowind[q]) += L->values[p] * L->values[q];
    return G;
}

Matrix copy_matrix(const bl_matrix* A) {
    const bool triplet = A->triplet_nnz >= 0;
    Matrix C(bl_matrix_new(A->rows, A->cols, A->nzmax, A->values != nullptr, triplet));
    if (!C) throw std::runtime_error("copy_matrix: out of memory");
    const bl_index count = triplet ? A->triplet_nnz : A->colptr[A->cols];
    // In triplet form colptr has one index per entry; in compressed form it has cols + 1 starts,
    // the last of which is the entry count used for the other arrays.
    std::memcpy(C->colptr, A->colptr, sizeof(bl_index) * (triplet ? count : A->cols + 1));
    std::memcpy(C->rowind, A->rowind, sizeof(bl_index) * count);
    if (A->values) std::memcpy(C->values, A->values, sizeof(double) * count);
    // Set outright so that the copy reports A's capacity whatever bl_matrix_new recorded.
    C->nzmax = A->nzmax;
    C->triplet_nnz = A->triplet_nnz;
    return C;
}

bool same_matrix(const bl_matrix* A, const bl_matrix* B) {
    // Equal triplet_nnz also means equal form, which lets the rest of the function read both
    // matrices using A's form and count.
    if (A->rows != B->rows || A->cols != B->cols || A->triplet_nnz != B->triplet_nnz) return false;
    if ((A->values == nullptr) != (B->values == nullptr)) return false;
    const bool triplet = A->triplet_nnz >= 0;
    const bl_index count = triplet ? A->triplet_nnz : A->colptr[A->cols];
    // Equal column starts imply equal entry counts, so this has to pass before count is used to
    // read B's rowind and values.
    if (!triplet && !std::equal(A->colptr, A->colptr + A->cols + 1, B->colptr)) return false;
    if (triplet && !std::equal(A->colptr, A->colptr + count, B->colptr)) return false;
    if (!std::equal(A->rowind, A->rowind + count, B->rowind)) return false;
    // Compares bits, not numbers: 0.0 and -0.0 differ, while NaNs with the same bits match.
    // Capacity is not compared.
    if (A->values && std::memcmp(A->values, B->values, sizeof(double) * count) != 0) return false;
    return true;
}

Matrix random_sparse(bl_index m, bl_index n, double density, uint32_t seed, bool values) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<Entry> entries;
    const double total = density * static_cast<double>(m) * static_cast<double>(n);
    // The index distributions need a nonempty range, so an empty shape or zero density skips the
    // draws and gives a matrix without entries.
    if (m > 0 && n > 0 && total > 0) {
        std::uniform_int_distribution<bl_index> row(0, m - 1), col(0, n - 1);
        std::vector<std::pair<bl_index, bl_index>> seen;
        // The count is truncated: density 0.1 on 5-by-5 asks for 2.5 and draws 2 positions.
        // Repeats are removed below, so the result may hold fewer.
        for (long k = 0; k < static_cast<long>(total); ++k) seen.push_back({col(rng), row(rng)});
        // Pairs are (column, row), so sorting yields increasing rows within each column and also
        // puts repeats side by side, as std::unique requires.
        std::sort(seen.begin(), seen.end());
        seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
        for (const auto& cr : seen) entries.push_back({cr.second, cr.first, value(rng)});
    }
    return make_matrix(m, n, entries, values);
}

// Adding the random matrix to its transpose makes the off-diagonal part symmetric; a diagonal
// larger than the absolute sum of its column then makes the matrix positive definite.
Matrix random_spd(bl_index n, double density, uint32_t seed) {
    Matrix R = random_sparse(n, n, density, seed);
    Dense D(n, n);
    const Dense r = to_dense(R.get());
    for (bl_index j = 0; j < n; ++j)
        for (bl_index i = 0; i < n; ++i)
            if (i != j) D.at(i, j) = r.at(i, j) + r.at(j, i);
    for (bl_index j = 0; j < n; ++j) {
        // D's diagonal is still zero while the column is summed. Off-diagonal entries -0.5 and
        // 0.25 give a diagonal of 1.75, and an otherwise empty column gets 1.
        double sum = 1.0;
        for (bl_index i = 0; i < n; ++i) sum += std::fabs(D.at(i, j));
        D.at(j, j) = sum;
    }
    return from_dense(D);
}

Matrix random_triangular(bl_index n, double density, uint32_t seed, bool lower, bool repeats_and_signs) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0, 1), off(-1, 1), diag(2, 3);
    std::vector<Entry> entries;
    for (bl_index j = 0; j < n; ++j) {
        std::vector<Entry> column;
        for (bl_index i = lower ? j + 1 : 0; i < (lower ? n : j); ++i) {
            if (unit(rng) >= density) continue;
            column.push_back({i, j, off(rng)});
            // The flag is tested before the draw, so turning it on changes the random sequence and
            // the same seed then gives a different matrix.
            if (repeats_and_signs && unit(rng) < 0.2) column.push_back({i, j, off(rng)});
        }
        // Only the off-diagonal entries are shuffled; the diagonal is added afterwards, so it
        // keeps its place at the front for lower or the back for upper.
        std::shuffle(column.begin(), column.end(), rng);
        const bool negative = repeats_and_signs && unit(rng) < 0.5;
        const double magnitude = diag(rng);
        const Entry d{j, j, negative ? -magnitude : magnitude};
        if (lower) column.insert(column.begin(), d);
        else column.push_back(d);
        entries.insert(entries.end(), column.begin(), column.end());
    }
    return make_matrix(n, n, entries);
}

std::vector<double> random_vector(bl_index n, uint32_t seed, double bound) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-bound, bound);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) v = value(rng);
    return x;
}

std::vector<bl_index> random_permutation(bl_index n, uint32_t seed) {
    std::vector<bl_index> p(static_cast<size_t>(n));
    std::iota(p.begin(), p.end(), 0);
    std::shuffle(p.begin(), p.end(), std::mt19937(seed));
    return p;
}

std::vector<double> sparse_times(const bl_matrix* A, const std::vector<double>& x) {
    std::vector<double> y(static_cast<size_t>(A->rows), 0.0);
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p) y[A->rowind[p]] += A->values[p] * x[j];
    return y;
}

double scaled_residual(const bl_matrix* A, const std::vector<double>& x, const std::vector<double>& b) {
    std::vector<double> scale(b.size(), 0.0);
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            scale[A->rowind[p]] += std::fabs(A->values[p] * x[j]);
    const std::vector<double> ax = sparse_times(A, x);
    double worst = 0;
    for (size_t i = 0; i < b.size(); ++i)
        worst = std::max(worst, std::fabs(ax[i] - b[i]) / (scale[i] + std::fabs(b[i])));
    return worst;
}

namespace {

Matrix laplacian(bl_index nx, bl_index ny, bl_index nz) {
    const bl_index n = nx * ny * nz;
    std::vector<Entry> entries;
    entries.reserve(static_cast<size_t>(n) * 7);
    // Numbers the grid with x running fastest: for nx = 4 and ny = 3, point (1, 2, 0) is 1 + 4 * 2
    // = 9.
    auto index = [&](bl_index x, bl_index y, bl_index z) { return x + nx * (y + ny * z); };
    for (bl_index z = 0; z < nz; ++z)
        for (bl_index y = 0; y < ny; ++y)
            for (bl_index x = 0; x < nx; ++x) {
                const bl_index j = index(x, y, z);
                // The diagonal stays the same at the grid's edge, where missing neighbours are
                // simply left out. A single layer counts as 2D, so laplacian_3d with nz = 1 equals
                // laplacian_2d.
                const double diag = nz > 1 ? 6.0 : 4.0;
                // rows in increasing order: -z, -y, -x, diagonal, +x, +y, +z
                if (z > 0) entries.push_back({index(x, y, z - 1), j, -1.0});
                if (y > 0) entries.push_back({index(x, y - 1, z), j, -1.0});
                if (x > 0) entries.push_back({index(x - 1, y, z), j, -1.0});
                entries.push_back({j, j, diag});
                if (x + 1 < nx) entries.push_back({index(x + 1, y, z), j, -1.0});
                if (y + 1 < ny) entries.push_back({index(x, y + 1, z), j, -1.0});
                if (z + 1 < nz) entries.push_back({index(x, y, z + 1), j, -1.0});
            }
    return make_matrix(n, n, entries);
}

}  // namespace

Matrix laplacian_2d(bl_index nx, bl_index ny) { return laplacian(nx, ny, 1); }
Matrix laplacian_3d(bl_index nx, bl_index ny, bl_index nz) { return laplacian(nx, ny, nz); }

Matrix upper_triangle(const bl_matrix* A) {
    std::vector<Entry> entries;
    for (bl_index j = 0; j < A->cols; ++j)
        for (bl_index p = A->colptr[j]; p < A->colptr[j + 1]; ++p)
            if (A->rowind[p] <= j) entries.push_back({A->rowind[p], j, A->values ? A->values[p] : 1.0});
    return make_matrix(A->rows, A->cols, entries, A->values != nullptr);
}

Matrix chain_closed_by_corner(bl_index n) {
    std::vector<Entry> entries;
    for (bl_index j = 0; j + 1 < n; ++j) {
        entries.push_back({j, j, 1});
        entries.push_back({j + 1, j, 1});
    }
    // Needs n of at least 1. For n = 4 the columns hold {0,1}, {1,2}, {2,3} and {0}: matching
    // every column to its own row gives row 0 to the last column, which pushes column 0 to row 1,
    // column 1 to row 2 and column 2 to row 3.
    entries.push_back({0, n - 1, 1});
    return make_matrix(n, n, entries, false);
}

std::string fixture_path(const std::string& name) { return std::string(BRELLIS_TEST_DATA) + "/" + name; }

// Fixtures go through the readers' own parser, so a malformed fixture fails loudly instead of being
// read as something else.
Matrix read_fixture(const std::string& name) {
    namespace bf = brellis_formats;
    try {
        bf::TextSource source(fixture_path(name));
        bf::MatrixMarketParser parser(source, bf::Dialect{});
        // Real, integer or pattern coordinate files only.
        bf::HeaderRules rules;
        rules.arrays = false;
        rules.complex = false;
        const bf::Header header = bf::read_header(parser, rules);
        const bool pattern = header.field == bf::Field::pattern;
        bf::EntryArrays read(bf::c_allocator(), !pattern, false);
        parser.read_entries(header.layout(true), read, nullptr);
        std::vector<Entry> entries;
        // A pattern file has no values to read, so its entries take 1.0, which make_matrix then
        // discards.
        for (size_t k = 0; k < read.count(); ++k)
            entries.push_back({read.rows()[k], read.cols()[k], pattern ? 1.0 : read.re()[k]});
        // Sorting gives increasing rows in each column whatever the file's order; being stable, it
        // leaves repeated positions in the order they were read.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.col != b.col ? a.col < b.col : a.row < b.row; });
        return make_matrix(static_cast<bl_index>(header.rows), static_cast<bl_index>(header.cols), entries, !pattern);
    } catch (const bf::FormatError& error) {
        // Adds the fixture's name to the parser's line number. Only FormatError is translated;
        // other exceptions pass through unchanged.
        throw std::runtime_error("fixture " + name + " is malformed at line " + std::to_string(error.line));
    }
}

}  // namespace bl_test
