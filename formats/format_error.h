// The one failure the readers raise: what is wrong, where, and the text or numbers the message names.
#ifndef BRELLIS_FORMATS_FORMAT_ERROR_H
#define BRELLIS_FORMATS_FORMAT_ERROR_H

#include <string>

namespace brellis_formats {

enum class Fault {
    cannot_open,  // error_number set
    is_directory,
    is_device,
    cannot_read,    // error_number set
    line_too_long,  // number: the longest line read
    empty_file,
    // The banner and the size line, as a reader's rules check them; word: the banner word named.
    not_banner,           // the first word is not %%MatrixMarket
    banner_words,         // number: words found, not 5
    unknown_object,       // word
    unknown_format,       // word
    array_refused,        // an array file where only coordinate files are read
    coordinate_refused,   // a coordinate file where only arrays are read
    unknown_field,        // word
    field_refused,        // word: a field the reader does not take (complex, or pattern for arrays)
    unknown_symmetry,     // word
    symmetry_refused,     // word: a symmetry the reader does not take
    pattern_combination,  // word: the format and symmetry words that a pattern cannot have
    hermitian_not_complex,
    missing_size_line,
    size_words,         // number: words found
    size_not_integer,   // word; number: which size (0 rows, 1 columns, 2 entries); overflow
    size_negative,      // number: which size; other: its value
    size_beyond_limit,  // number: which size; other: its value (limits: dimension_limit, entry_limit)
    not_square,
    beyond_positions,        // more entries declared than the matrix has positions
    triangles_beyond_limit,  // number: entries declared, whose two triangles need more than entry_limit
    missing_column_index,    // number: fields found
    missing_value,           // number: fields found
    trailing_text,           // number: fields found
    row_not_integer,         // word; overflow when the digits do not fit
    row_out_of_range,        // number: the index; other: the dimension
    column_not_integer,
    column_out_of_range,
    value_not_integer,   // word; overflow
    value_not_number,    // word
    value_out_of_range,  // word: overflows to infinity
    value_not_finite,    // word: an infinity or NaN where only finite values are read
    above_diagonal,
    diagonal_in_skew,
    truncated,           // number: entries (or values) read; other: entries declared
    more_than_declared,  // other: entries declared
    too_large,           // word: what needs the memory, number: bytes needed, other: the limit
};

// Raised by the parser; each reader's adapter turns it into a message in its own words. The line is
// the one the fault was found on (0 when it concerns the file as a whole); when the text ended before
// something it needed, it is the last line read.
struct FormatError {
    explicit FormatError(Fault what, long at = 0) : fault(what), line(at) {}
    Fault fault;
    long line;
    std::string word;  // already quoted for a message (see quote.h)
    long long number = 0;
    long long other = 0;
    bool overflow = false;
    int error_number = 0;
};

}  // namespace brellis_formats

#endif
