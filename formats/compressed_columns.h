// The entries read from a file made into compressed columns: ordered by column, repeated positions
// summed, rows sorted when the reader's arrays need them so.
#ifndef BRELLIS_FORMATS_COMPRESSED_COLUMNS_H
#define BRELLIS_FORMATS_COMPRESSED_COLUMNS_H

#include "formats/entry_arrays.h"

namespace brellis_formats {

// Orders the entries of an m-by-n matrix by column, writing the n+1 column pointers to colptr (the
// caller's), then sums repeated positions: within a column each row stays where it first stood and
// later values are added to it in reading order (a pattern merges them). With sorted_rows the rows of
// each column are then increasing. The arrays are trimmed to the entries kept; returns their count.
// Raises std::bad_alloc when the workspace of m indices cannot be had, the entries then ordered but
// not summed.
int compress_columns(EntryArrays& entries, int* colptr, int m, int n, bool sorted_rows);

}  // namespace brellis_formats

#endif
