// Strict Matrix Market reader: header, size line and entries, checked line by line, into host arrays.
#include "mexhost/matrix_market.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace mexhost {
namespace {

enum class Format { coordinate, array };
enum class Field { real, integer, complex, pattern };
enum class Symmetry { general, symmetric, skew, hermitian };

struct Header {
    Format format;
    Field field;
    Symmetry symmetry;
};

struct Entry {
    int row;  // 0-based
    int col;
    double re;
    double im;
};

// Thrown inside the reader only, to leave the nested phases with one message; never crosses the API.
struct Malformed {
    int line;
    std::string reason;
};

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> tokens;
    std::size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
        std::size_t start = k;
        while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
        if (k > start) tokens.push_back(line.substr(start, k - start));
    }
    return tokens;
}

std::string lower(std::string word) {
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word;
}

// The text as numbered lines; a final line without its newline still counts.
class Lines {
public:
    explicit Lines(const std::string& text) : text_(text) {}

    bool next(std::string* line) {
        if (position_ >= text_.size()) return false;
        std::size_t end = text_.find('\n', position_);
        if (end == std::string::npos) end = text_.size();
        *line = text_.substr(position_, end - position_);
        position_ = end + 1;
        ++number_;
        return true;
    }

    // The next line that is neither blank nor a comment, as tokens.
    bool next_data(std::vector<std::string>* tokens) {
        std::string line;
        while (next(&line)) {
            *tokens = split(line);
            if (!tokens->empty() && (*tokens)[0][0] != '%') return true;
        }
        return false;
    }

    int number() const { return number_; }

private:
    const std::string& text_;
    std::size_t position_ = 0;
    int number_ = 0;
};

long long parse_integer(const std::string& token, int line, const char* what) {
    long long value = 0;
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') ++first;
    auto [end, status] = std::from_chars(first, last, value);
    if (status == std::errc::result_out_of_range) throw Malformed{line, std::string(what) + " out of range"};
    if (status != std::errc() || end != last) throw Malformed{line, std::string(what) + " is not an integer"};
    return value;
}

double parse_real(const std::string& token, int line) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(token.c_str(), &end);
    // Overflow to infinity is refused; underflow to a subnormal or zero is the nearest value, kept.
    if (end != token.c_str() + token.size() || token.empty()) throw Malformed{line, "value is not a number"};
    if (errno == ERANGE && (value == HUGE_VAL || value == -HUGE_VAL)) throw Malformed{line, "value out of range"};
    return value;
}

Header parse_header(Lines& lines) {
    std::string line;
    if (!lines.next(&line)) throw Malformed{1, "empty file"};
    const std::vector<std::string> words = split(line);
    if (words.empty() || words[0] != "%%MatrixMarket") throw Malformed{1, "missing %%MatrixMarket header"};
    if (words.size() != 5) throw Malformed{1, "header needs object, format, field and symmetry"};
    if (lower(words[1]) != "matrix") throw Malformed{1, "unsupported object '" + words[1] + "'"};

    Header header{};
    const std::string format = lower(words[2]);
    if (format == "coordinate") header.format = Format::coordinate;
    else if (format == "array") header.format = Format::array;
    else throw Malformed{1, "unknown format '" + words[2] + "'"};

    const std::string field = lower(words[3]);
    if (field == "real") header.field = Field::real;
    else if (field == "integer") header.field = Field::integer;
    else if (field == "complex") header.field = Field::complex;
    else if (field == "pattern") header.field = Field::pattern;
    else throw Malformed{1, "unknown field '" + words[3] + "'"};

    const std::string symmetry = lower(words[4]);
    if (symmetry == "general") header.symmetry = Symmetry::general;
    else if (symmetry == "symmetric") header.symmetry = Symmetry::symmetric;
    else if (symmetry == "skew-symmetric") header.symmetry = Symmetry::skew;
    else if (symmetry == "hermitian") header.symmetry = Symmetry::hermitian;
    else throw Malformed{1, "unknown symmetry '" + words[4] + "'"};

    if (header.field == Field::pattern &&
        (header.format == Format::array || header.symmetry == Symmetry::skew || header.symmetry == Symmetry::hermitian))
        throw Malformed{1, "pattern field with " + words[2] + " " + words[4]};
    if (header.symmetry == Symmetry::hermitian && header.field != Field::complex)
        throw Malformed{1, "hermitian needs the complex field"};
    return header;
}

int value_count(Field field) {
    switch (field) {
        case Field::pattern: return 0;
        case Field::complex: return 2;
        default: return 1;
    }
}

// Reads the value tokens of an entry, starting at tokens[first].
void parse_value(const std::vector<std::string>& tokens, std::size_t first, Field field, int line, Entry* entry) {
    const std::size_t wanted = first + static_cast<std::size_t>(value_count(field));
    if (tokens.size() < wanted) throw Malformed{line, "missing value"};
    if (tokens.size() > wanted) throw Malformed{line, "trailing text after the entry"};
    entry->re = 1;
    entry->im = 0;
    if (field == Field::integer) entry->re = static_cast<double>(parse_integer(tokens[first], line, "value"));
    if (field == Field::real || field == Field::complex) entry->re = parse_real(tokens[first], line);
    if (field == Field::complex) entry->im = parse_real(tokens[first + 1], line);
}

void expect_end(Lines& lines, const char* what) {
    std::vector<std::string> tokens;
    if (lines.next_data(&tokens)) throw Malformed{lines.number(), std::string("more ") + what + " than the size line declares"};
}

// The mirrored twin of an off-diagonal entry, as the symmetry of the file defines it.
Entry mirrored(const Entry& entry, Symmetry symmetry) {
    Entry twin{entry.col, entry.row, entry.re, entry.im};
    if (symmetry == Symmetry::skew) {
        twin.re = -entry.re;
        twin.im = -entry.im;
    }
    if (symmetry == Symmetry::hermitian) twin.im = -entry.im;
    return twin;
}

// ---- coordinate files ----

std::vector<Entry> read_coordinate_entries(Lines& lines, const Header& header, int m, int n, long long declared) {
    std::vector<Entry> entries;
    for (long long k = 0; k < declared; ++k) {
        std::vector<std::string> tokens;
        if (!lines.next_data(&tokens))
            throw Malformed{lines.number(), "file ends after " + std::to_string(k) + " of " +
                                                std::to_string(declared) + " entries"};
        const int line = lines.number();
        if (tokens.size() < 2) throw Malformed{line, "missing column index"};
        const long long i = parse_integer(tokens[0], line, "row index");
        const long long j = parse_integer(tokens[1], line, "column index");
        if (i < 1 || i > m) throw Malformed{line, "row index out of range"};
        if (j < 1 || j > n) throw Malformed{line, "column index out of range"};
        Entry entry{static_cast<int>(i - 1), static_cast<int>(j - 1), 0, 0};
        parse_value(tokens, 2, header.field, line, &entry);
        if (header.symmetry != Symmetry::general) {
            if (entry.row < entry.col) throw Malformed{line, "entry above the diagonal of a symmetric file"};
            if (header.symmetry == Symmetry::skew && entry.row == entry.col)
                throw Malformed{line, "diagonal entry in a skew-symmetric file"};
        }
        entries.push_back(entry);
        if (header.symmetry != Symmetry::general && entry.row != entry.col)
            entries.push_back(mirrored(entry, header.symmetry));
    }
    expect_end(lines, "entries");
    return entries;
}

// Orders the entries by column, then row, keeping file order among duplicates so that their sum is
// formed in the order the file lists them. Sorting the entries, not bucketing by dimension, keeps the
// cost independent of the declared sizes.
void sort_by_column(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.col != b.col ? a.col < b.col : a.row < b.row;
    });
}

mxArray* build_sparse(const std::vector<Entry>& sorted, const Header& header, int m, int n) {
    std::vector<Entry> merged;
    merged.reserve(sorted.size());
    for (const Entry& e : sorted) {
        if (!merged.empty() && merged.back().row == e.row && merged.back().col == e.col) {
            merged.back().re += e.re;
            merged.back().im += e.im;
        } else {
            merged.push_back(e);
        }
    }
    const int count = static_cast<int>(merged.size());
    mxArray* array = header.field == Field::pattern ? mxCreateSparseLogicalMatrix_700(m, n, count)
                                                    : mxCreateSparse_700(m, n, count, header.field == Field::complex ? mxCOMPLEX : mxREAL);
    if (!array) return nullptr;
    int* colptr = mxGetJc_700(array);
    int* rowind = mxGetIr_700(array);
    for (int p = 0; p < count; ++p) {
        ++colptr[merged[p].col + 1];
        rowind[p] = merged[p].row;
    }
    for (int j = 0; j < n; ++j) colptr[j + 1] += colptr[j];
    if (header.field == Field::pattern) {
        mxLogical* values = static_cast<mxLogical*>(mxGetData(array));
        for (int p = 0; p < count; ++p) values[p] = true;
        return array;
    }
    double* re = mxGetPr(array);
    double* im = mxGetPi(array);
    for (int p = 0; p < count; ++p) {
        re[p] = merged[p].re;
        if (im) im[p] = merged[p].im;
    }
    return array;
}

// ---- array files ----

// Values column by column: every element, or the lower triangle (without the diagonal when skew).
mxArray* read_array(Lines& lines, const Header& header, int m, int n, bool as_single) {
    std::vector<Entry> values;
    for (int j = 0; j < n; ++j) {
        const int first = header.symmetry == Symmetry::general ? 0 : header.symmetry == Symmetry::skew ? j + 1 : j;
        for (int i = first; i < m; ++i) {
            std::vector<std::string> tokens;
            if (!lines.next_data(&tokens))
                throw Malformed{lines.number(), "file ends after " + std::to_string(values.size()) + " values"};
            Entry entry{i, j, 0, 0};
            parse_value(tokens, 0, header.field, lines.number(), &entry);
            values.push_back(entry);
        }
    }
    expect_end(lines, "values");

    const mxComplexity complexity = header.field == Field::complex ? mxCOMPLEX : mxREAL;
    mxArray* array = mxCreateNumericMatrix_700(m, n, as_single ? mxSINGLE_CLASS : mxDOUBLE_CLASS, complexity);
    if (!array) return nullptr;
    auto store = [&](const Entry& e) {
        const std::size_t at = static_cast<std::size_t>(e.col) * static_cast<std::size_t>(m) + static_cast<std::size_t>(e.row);
        if (as_single) {
            static_cast<float*>(mxGetData(array))[at] = static_cast<float>(e.re);
            if (complexity == mxCOMPLEX) reinterpret_cast<float*>(mxGetPi(array))[at] = static_cast<float>(e.im);
        } else {
            mxGetPr(array)[at] = e.re;
            if (complexity == mxCOMPLEX) mxGetPi(array)[at] = e.im;
        }
    };
    for (const Entry& e : values) {
        store(e);
        if (header.symmetry != Symmetry::general && e.row != e.col) store(mirrored(e, header.symmetry));
    }
    return array;
}

mxArray* parse(const std::string& text, bool as_single) {
    Lines lines(text);
    const Header header = parse_header(lines);
    std::vector<std::string> size;
    if (!lines.next_data(&size)) throw Malformed{lines.number(), "missing size line"};
    const int line = lines.number();
    const std::size_t wanted = header.format == Format::coordinate ? 3 : 2;
    if (size.size() != wanted)
        throw Malformed{line, header.format == Format::coordinate ? "size line needs rows, columns and entries"
                                                                  : "size line needs rows and columns"};
    const long long m = parse_integer(size[0], line, "row count");
    const long long n = parse_integer(size[1], line, "column count");
    if (m < 0 || m > INT_MAX || n < 0 || n > INT_MAX) throw Malformed{line, "dimension out of range"};
    if (header.symmetry != Symmetry::general && m != n) throw Malformed{line, "a symmetric matrix must be square"};
    if (header.format == Format::array) return read_array(lines, header, static_cast<int>(m), static_cast<int>(n), as_single);

    if (as_single) throw Malformed{1, "single: applies to array files only"};
    const long long declared = parse_integer(size[2], line, "entry count");
    // Both triangles of a symmetric file are stored, so its count may double.
    const long long limit = header.symmetry == Symmetry::general ? INT_MAX : INT_MAX / 2;
    if (declared < 0 || declared > limit) throw Malformed{line, "entry count out of range"};
    std::vector<Entry> entries =
        read_coordinate_entries(lines, header, static_cast<int>(m), static_cast<int>(n), declared);
    sort_by_column(entries);
    return build_sparse(entries, header, static_cast<int>(m), static_cast<int>(n));
}

}  // namespace

mxArray* parse_matrix_market(const std::string& text, const std::string& name, bool as_single,
                             std::string* error) {
    try {
        mxArray* array = parse(text, as_single);
        if (!array) *error = name + ": out of memory";
        return array;
    } catch (const Malformed& malformed) {
        *error = name + ":" + std::to_string(malformed.line) + ": " + malformed.reason;
    } catch (const std::bad_alloc&) {
        *error = name + ": out of memory";
    }
    return nullptr;
}

mxArray* read_matrix_market(const std::string& path, bool as_single, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot open: " + std::strerror(errno);
        return nullptr;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        *error = path + ": cannot read";
        return nullptr;
    }
    return parse_matrix_market(contents.str(), path, as_single, error);
}

}  // namespace mexhost
