// The one strict Matrix Market parser: banner words, the size line, and the entries or values with
// every check on them, raising a FormatError for the first fault. The readers that use it decide which
// banners and sizes they take, and word their messages.
#ifndef BRELLIS_FORMATS_MATRIX_MARKET_H
#define BRELLIS_FORMATS_MATRIX_MARKET_H

#include <cstddef>
#include <functional>
#include <string_view>

#include "formats/entry_arrays.h"
#include "formats/format_error.h"
#include "formats/text_source.h"

namespace brellis_formats {

enum class Format { coordinate, array, unknown };
enum class Field { real, integer, complex, pattern, unknown };
enum class Symmetry { general, symmetric, skew, hermitian, unknown };

// How far the files of a reader may depart from the plainest form.
struct Dialect {
    // A comment line starts with '%' after any indentation, and may stand among the entries and after
    // them; otherwise only an unindented comment before the size line is one.
    bool comments_anywhere = true;
    // Infinities and NaNs written as such are values; overflowing numbers never are.
    bool non_finite_values = true;
    // Longest real number text taken, 0 for any length.
    std::size_t longest_real = 0;
    // Which fault of a line with several is named: with this, the two indices are read and then
    // checked against the dimensions before the number of words is; otherwise the number of words
    // comes first and each index is checked as it is read.
    bool indices_first = true;
};

// The first line split into words (at most five kept; count says how many there were).
struct Banner {
    std::string_view words[5];
    std::size_t count = 0;
    Format format = Format::unknown;
    Field field = Field::unknown;
    Symmetry symmetry = Symmetry::unknown;
};

// At most five words of a line, with the number of words it has.
struct Words {
    std::string_view words[5];
    std::size_t count = 0;
};

Words split(std::string_view line);

// What the banner and the size line declared, as the reader accepted them.
struct Layout {
    Field field;
    Symmetry symmetry;
    long long rows;
    long long cols;
    long long entries;  // coordinate files only
    // A symmetric file's mirror entries are added beside the stored ones; otherwise its stored
    // triangle is read once.
    bool both_triangles = true;
};

class MatrixMarketParser {
public:
    MatrixMarketParser(TextSource& source, const Dialect& dialect) : source_(source), dialect_(dialect) {}

    // Line 1, its words and what they name (case-insensitive); raises empty_file for an empty text.
    // The %%MatrixMarket word itself is not checked here.
    Banner read_banner();
    // The first line after the banner that is neither blank nor a comment; raises missing_size_line.
    Words read_size_line();
    long line_number() const { return source_.line_number(); }

    // The entries of a coordinate file, appended to entries in reading order: with both_triangles, the
    // mirror of a symmetric file's entry right after it; then the end of the text is checked.
    // progress, if set, is told the fraction of the text read now and then.
    void read_entries(const Layout& layout, EntryArrays& entries, const std::function<void(double)>& progress);
    // The next value of an array file into re (and im for a complex field); raises truncated with
    // number = read, the values read so far.
    void read_value(Field field, long long read, double& re, double& im);
    // After the last entry or value: raises more_than_declared if any data line follows.
    void expect_end(long long declared);

private:
    bool next_data_line(std::string_view& line);
    // One entry line into i, j (0-based), re and im, each fault raised as read_entries describes.
    void parse_entry(std::string_view line, const Layout& layout, int& i, int& j, double& re, double& im) const;
    [[noreturn]] void fail(Fault fault, std::string_view word = {}, long long number = 0, long long other = 0,
                           bool overflow = false) const;
    long long read_index(std::string_view word, long long dimension, bool row) const;
    int index_in_range(std::string_view word, long long value, long long dimension, bool row) const;
    double read_number(std::string_view word, Field field) const;

    TextSource& source_;
    Dialect dialect_;
};

}  // namespace brellis_formats

#endif
