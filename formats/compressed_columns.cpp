// Compressed columns from read entries: the duplicate sum of every reader and the optional row sort.
#include "formats/compressed_columns.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace brellis_formats {

namespace {

// last[r] >= q only for rows met in the current column, which starts at q: marks that earlier
// columns left lie below q, so the workspace is set once.
int sum_duplicates(int* colptr, int m, int n, int* rows, double* re, double* im, int* last) {
    for (int r = 0; r < m; ++r) last[r] = -1;
    int kept = 0;
    for (int j = 0; j < n; ++j) {
        const int q = kept;
        for (int p = colptr[j]; p < colptr[j + 1]; ++p) {
            const int r = rows[p];
            if (last[r] >= q) {
                if (re) re[last[r]] += re[p];
                if (im) im[last[r]] += im[p];
                continue;
            }
            last[r] = kept;
            rows[kept] = r;
            if (re) re[kept] = re[p];
            if (im) im[kept] = im[p];
            ++kept;
        }
        colptr[j] = q;  // only now: the loop above still needed the old start of column j+1
    }
    colptr[n] = kept;
    return kept;
}

// The rows within each column are distinct by now, so any sort gives the one increasing order.
void sort_rows(const int* colptr, int n, int* rows, double* re, double* im) {
    std::vector<int> order;
    std::vector<int> moved_rows;
    std::vector<double> moved_re, moved_im;
    for (int j = 0; j < n; ++j) {
        const int first = colptr[j], last = colptr[j + 1];
        if (std::is_sorted(rows + first, rows + last)) continue;
        order.resize(static_cast<std::size_t>(last - first));
        std::iota(order.begin(), order.end(), first);
        std::sort(order.begin(), order.end(), [&](int a, int b) { return rows[a] < rows[b]; });
        moved_rows.clear();
        moved_re.clear();
        moved_im.clear();
        for (int p : order) {
            moved_rows.push_back(rows[p]);
            if (re) moved_re.push_back(re[p]);
            if (im) moved_im.push_back(im[p]);
        }
        std::copy(moved_rows.begin(), moved_rows.end(), rows + first);
        if (re) std::copy(moved_re.begin(), moved_re.end(), re + first);
        if (im) std::copy(moved_im.begin(), moved_im.end(), im + first);
    }
}

}  // namespace

int compress_columns(EntryArrays& entries, int* colptr, int m, int n, bool sorted_rows) {
    // The workspace comes once the column array is gone, so the two are never held at once.
    entries.order_by_column(colptr, n);
    int* last = static_cast<int*>(entries.workspace(static_cast<std::size_t>(m), sizeof(int)));
    const int kept = sum_duplicates(colptr, m, n, entries.rows(), entries.re(), entries.im(), last);
    entries.release(last);
    if (sorted_rows) sort_rows(colptr, n, entries.rows(), entries.re(), entries.im());
    entries.keep_first(static_cast<std::size_t>(kept));
    return kept;
}

}  // namespace brellis_formats
