// Matrix Market parsing: the banner, the size line, and each entry or value checked as it is read.
#include "formats/matrix_market.h"

#include <cmath>

#include "formats/numbers.h"
#include "formats/quote.h"
#include "formats/same_word.h"

namespace brellis_formats {

namespace {

// Reads a Matrix Market text strictly forward, one line at a time from source_, and throws a
// FormatError at the first fault. A caller takes the banner, then the size line, and then either
// read_entries once, or read_value once per value followed by expect_end. Lines are cut into words
// by split, and the words become indices and numbers through read_index, index_in_range and
// read_number. The position in source_ is the state these steps share: it decides what comes next
// and which line number a fault carries, so the calls cannot be reordered. dialect_ settles how
// comments, number texts and competing faults are treated.
Format format_named(std::string_view word) {
    if (same_word(word, "coordinate")) return Format::coordinate;
    if (same_word(word, "array")) return Format::array;
    return Format::unknown;
}

Field field_named(std::string_view word) {
    if (same_word(word, "real")) return Field::real;
    if (same_word(word, "integer")) return Field::integer;
    if (same_word(word, "complex")) return Field::complex;
    if (same_word(word, "pattern")) return Field::pattern;
    return Field::unknown;
}

Symmetry symmetry_named(std::string_view word) {
    if (same_word(word, "general")) return Symmetry::general;
    if (same_word(word, "symmetric")) return Symmetry::symmetric;
    if (same_word(word, "skew-symmetric")) return Symmetry::skew;
    if (same_word(word, "hermitian")) return Symmetry::hermitian;
    return Symmetry::unknown;
}

// Number words that follow the indices: none for pattern, two for complex (real and imaginary
// part), otherwise one.
std::size_t value_count(Field field) { return field == Field::pattern ? 0 : field == Field::complex ? 2 : 1; }

bool is_blank(std::string_view line) {
    for (char c : line)
        if (!is_space(c)) return false;
    return true;
}

}  // namespace

// The views point into line, so the result is usable only as long as that text is.
Words split(std::string_view line) {
    Words words;
    const char* p = line.data();
    const char* end = p + line.size();
    for (;;) {
        while (p < end && is_space(*p)) ++p;
        if (p == end) return words;
        const char* start = p;
        while (p < end && !is_space(*p)) ++p;
        // Words past the fifth are counted but not kept, so a line of seven words gives count 7
        // and a message can state the true number.
        if (words.count < 5) words.words[words.count] = std::string_view(start, static_cast<std::size_t>(p - start));
        words.count += 1;
    }
}

// Takes the word raw and quotes it here. The line number is that of the line last read, so a fault
// must be raised before another line is fetched.
void MatrixMarketParser::fail(Fault fault, std::string_view word, long long number, long long other,
                              bool overflow) const {
    FormatError error{fault, source_.line_number()};
    error.word = quote(word);
    error.number = number;
    error.other = other;
    error.overflow = overflow;
    throw error;
}

Banner MatrixMarketParser::read_banner() {
    std::string_view line;
    if (!source_.next_line(line)) {
        FormatError error{Fault::empty_file, 1};
        throw error;
    }
    const Words words = split(line);
    Banner banner;
    for (std::size_t k = 0; k < 5; ++k) banner.words[k] = words.words[k];
    banner.count = words.count;
    // With any other count the three names stay unknown, so count has to be checked before they
    // mean anything.
    if (words.count == 5) {
        banner.format = format_named(words.words[2]);
        banner.field = field_named(words.words[3]);
        banner.symmetry = symmetry_named(words.words[4]);
    }
    return banner;
}

// Passes over blank lines, and over comments only where the dialect allows them anywhere.
// Otherwise a line starting with '%' is returned as data and meets the word checks like any other.
bool MatrixMarketParser::next_data_line(std::string_view& line) {
    while (source_.next_line(line)) {
        if (dialect_.comments_anywhere) {
            std::size_t k = 0;
            while (k < line.size() && is_space(line[k])) ++k;
            if (k < line.size() && line[k] != '%') return true;
        } else if (!is_blank(line)) {
            return true;
        }
    }
    return false;
}

// Has its own loop because comments before the size line are skipped in both dialects. Without
// comments_anywhere only a '%' in the very first column counts, so an indented comment is taken as
// the size line.
Words MatrixMarketParser::read_size_line() {
    std::string_view line;
    for (;;) {
        if (!source_.next_line(line)) fail(Fault::missing_size_line);
        if (dialect_.comments_anywhere) {
            const Words words = split(line);
            // The count comes first: a blank line has no first word whose first character could be
            // looked at.
            if (words.count > 0 && words.words[0][0] != '%') return words;
        } else if (!is_blank(line) && line[0] != '%') {
            return split(line);
        }
    }
}

// Checks only that the word is an integer. The range is left to index_in_range so that parse_entry
// can read both indices before judging either.
long long MatrixMarketParser::read_index(std::string_view word, long long dimension, bool row) const {
    long long value;
    const Parsed parsed = parse_integer(word, value);
    if (parsed != Parsed::ok)
        fail(row ? Fault::row_not_integer : Fault::column_not_integer, word, 0, dimension, parsed == Parsed::overflow);
    return value;
}

// Turns a 1-based index into a 0-based one: with dimension 5, 1 gives 0, 5 gives 4, and 0 or 6 is
// a fault. The cast loses nothing as long as dimension fits an int.
int MatrixMarketParser::index_in_range(std::string_view word, long long value, long long dimension, bool row) const {
    if (value < 1 || value > dimension)
        fail(row ? Fault::row_out_of_range : Fault::column_out_of_range, word, value, dimension);
    return static_cast<int>(value - 1);
}

double MatrixMarketParser::read_number(std::string_view word, Field field) const {
    if (field == Field::integer) {
        long long value;
        const Parsed parsed = parse_integer(word, value);
        if (parsed != Parsed::ok) fail(Fault::value_not_integer, word, 0, 0, parsed == Parsed::overflow);
        // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
        return static_cast<double>(value);
    }
    // The length limit applies to real and complex parts only, as integer fields have returned
    // already.
    if (dialect_.longest_real != 0 && word.size() > dialect_.longest_real) fail(Fault::value_not_number, word);
    double value;
    const Parsed parsed = parse_real(word, value);
    if (parsed == Parsed::malformed) fail(Fault::value_not_number, word);
    // Raised whatever non_finite_values says: 1e999 is refused even where a written infinity is
    // taken.
    if (parsed == Parsed::overflow) fail(Fault::value_out_of_range, word);
    if (!dialect_.non_finite_values && !std::isfinite(value)) fail(Fault::value_not_finite, word);
    return value;
}

void MatrixMarketParser::parse_entry(std::string_view line, const Layout& layout, int& i, int& j, double& re,
                                     double& im) const {
    // Most lines are plain indices and a number, read at once; anything else is split into words and
    // checked word by word, which also names the first fault.
    re = 1;
    im = 0;
    long long row = 0, col = 0;
    std::string_view value;
    // This test only accepts and never raises. Whatever fails it is parsed again below, where the
    // fault gets its name, so a limit added to the slow path must be repeated here or plain lines
    // would escape it. "3 4 2.5" in a large enough real matrix gives i = 2, j = 3, re = 2.5.
    if (layout.field == Field::real && plain_index_pair(line, row, col, value) && row >= 1 && row <= layout.rows &&
        col >= 1 && col <= layout.cols && !value.empty() &&
        (dialect_.longest_real == 0 || value.size() <= dialect_.longest_real) && parse_real(value, re) == Parsed::ok &&
        (dialect_.non_finite_values || std::isfinite(re))) {
        // A value with white space inside is no number, so the line holds exactly three words.
        i = static_cast<int>(row - 1);
        j = static_cast<int>(col - 1);
        return;
    }
    // Two indices plus the values: 2 words for pattern, 3 for real or integer, 4 for complex.
    const std::size_t wanted = 2 + value_count(layout.field);
    const Words words = split(line);
    auto count_words = [&] {
        if (words.count < wanted) fail(Fault::missing_value, {}, static_cast<long long>(words.count));
        if (words.count > wanted) fail(Fault::trailing_text, {}, static_cast<long long>(words.count));
    };
    // Comes before either order of checks, because both look at the second word.
    if (words.count < 2) fail(Fault::missing_column_index, {}, static_cast<long long>(words.count));
    // For "9 x 1" in a matrix of 5 rows, this branch reports x as no integer, while the other
    // reports row 9 as out of range.
    if (dialect_.indices_first) {
        row = read_index(words.words[0], layout.rows, true);
        col = read_index(words.words[1], layout.cols, false);
        i = index_in_range(words.words[0], row, layout.rows, true);
        j = index_in_range(words.words[1], col, layout.cols, false);
        count_words();
    } else {
        count_words();
        i = index_in_range(words.words[0], read_index(words.words[0], layout.rows, true), layout.rows, true);
        j = index_in_range(words.words[1], read_index(words.words[1], layout.cols, false), layout.cols, false);
    }
    re = 1;
    if (layout.field != Field::pattern) re = read_number(words.words[2], layout.field);
    if (layout.field == Field::complex) im = read_number(words.words[3], layout.field);
}

// Entries are appended as they are read, so when a fault is thrown the ones before it are already
// in entries.
void MatrixMarketParser::read_entries(const Layout& layout, EntryArrays& entries,
                                      const std::function<void(double)>& progress) {
    const bool symmetric = layout.symmetry != Symmetry::general;
    const bool mirrored = symmetric && layout.both_triangles;
    const double total = static_cast<double>(source_.size());
    std::string_view line;
    for (long long k = 0; k < layout.entries; ++k) {
        if (!next_data_line(line)) fail(Fault::truncated, {}, k, layout.entries);
        int i, j;
        double re, im;
        parse_entry(line, layout, i, j, re, im);
        if (symmetric) {
            // Only the lower triangle may be stored, so a row index smaller than its column index
            // is refused before anything is added.
            if (i < j) fail(Fault::above_diagonal);
            if (layout.symmetry == Symmetry::skew && i == j) fail(Fault::diagonal_in_skew);
        }
        entries.add(i, j, re, im);
        // Diagonal entries are their own mirror and would be doubled if added again.
        if (mirrored && i != j) {
            const bool negated = layout.symmetry == Symmetry::skew;
            // Skew negates both parts, hermitian only the imaginary one: 2+3i at (3,1) puts -2-3i
            // at (1,3) for skew and 2-3i for hermitian.
            entries.add(j, i, negated ? -re : re, negated || layout.symmetry == Symmetry::hermitian ? -im : im);
        }
        // Reports after every 65536th entry, so a file with fewer entries gives no report. An
        // unknown or zero size would make the division meaningless, hence the test of total.
        if (progress && total > 0 && (k & 0xFFFF) == 0xFFFF) progress(static_cast<double>(source_.consumed()) / total);
    }
    expect_end(layout.entries);
}

// Consumes one data line per call, which must hold exactly the words of one value. The parser
// keeps no count of values, so the caller supplies read.
void MatrixMarketParser::read_value(Field field, long long read, double& re, double& im) {
    std::string_view line;
    if (!next_data_line(line)) fail(Fault::truncated, {}, read);
    const Words words = split(line);
    const std::size_t wanted = value_count(field);
    if (words.count < wanted) fail(Fault::missing_value, {}, static_cast<long long>(words.count));
    if (words.count > wanted) fail(Fault::trailing_text, {}, static_cast<long long>(words.count));
    re = read_number(words.words[0], field);
    im = field == Field::complex ? read_number(words.words[1], field) : 0;
}

// Fetches a line to find out whether one is left, so it belongs after the last value. read_entries
// calls it itself; a caller of read_value has to do so.
void MatrixMarketParser::expect_end(long long declared) {
    std::string_view line;
    if (next_data_line(line)) fail(Fault::more_than_declared, {}, 0, declared);
}

}  // namespace brellis_formats
