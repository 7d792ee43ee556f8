// The banner and the size line of a Matrix Market file checked once for every reader: what a reader
// takes is stated in its rules, and each refusal is a FormatError the reader words itself.
#ifndef BRELLIS_FORMATS_MATRIX_MARKET_HEADER_H
#define BRELLIS_FORMATS_MATRIX_MARKET_HEADER_H

#include "formats/matrix_market.h"

namespace brellis_formats {

// The largest dimension: n+1 column pointers must be countable by an int.
constexpr long long dimension_limit = 2147483646;
// The most entries the int-indexed arrays hold, a symmetric file's two triangles together.
constexpr long long entry_limit = 2147483647;

// What a reader takes beyond real and integer general coordinate files, and in which order its
// checks name the fault of a size line with several.
struct HeaderRules {
    bool banner_any_case = false;  // %%matrixmarket in any case
    bool coordinate = true;        // coordinate files
    bool arrays = true;            // array files
    bool complex = true;           // the complex field and hermitian symmetry
    bool pattern = true;           // the pattern field (never with arrays, skew or hermitian)
    bool symmetric = true;         // symmetric and skew-symmetric files
    // A coordinate file may not declare more entries than its matrix has positions.
    bool entries_within_positions = false;
    // Each size is checked in full as it is read (rows, columns, entries), then the shape; otherwise
    // the two dimensions are read, then their ranges and the shape are checked, then the entries.
    bool sizes_one_by_one = false;
};

// What the banner and the size line declared, as the rules accepted them.
struct Header {
    Format format = Format::unknown;
    Field field = Field::unknown;
    Symmetry symmetry = Symmetry::unknown;
    long long rows = 0;
    long long cols = 0;
    long long entries = 0;  // coordinate files only
    long size_line = 0;

    // The layout of the entries: a symmetric file's stored triangle once, or with both triangles.
    Layout layout(bool both_triangles) const { return {field, symmetry, rows, cols, entries, both_triangles}; }
    // Entries with both triangles of a symmetric file.
    long long both_triangles_capacity() const { return symmetry == Symmetry::general ? entries : 2 * entries; }
};

// Reads line 1 and the size line and checks them; raises the first fault (empty_file and
// missing_size_line from the parser included). The two halves are there for a reader whose words for
// the size line's faults depend on the banner.
Header read_header(MatrixMarketParser& parser, const HeaderRules& rules);
Banner read_checked_banner(MatrixMarketParser& parser, const HeaderRules& rules);
Header read_sizes(MatrixMarketParser& parser, const Banner& banner, const HeaderRules& rules);

}  // namespace brellis_formats

#endif
