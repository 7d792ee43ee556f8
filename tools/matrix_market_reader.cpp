// A strict Matrix Market coordinate reader: every departure from the format is a file:line error.
#include <cctype>
#include <cmath>
#include <string>

#include "matrix_file.h"
#include "text_lines.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

enum class Field { real, integer, pattern };
enum class Symmetry { general, symmetric, skew };

struct Header {
    Field field = Field::real;
    Symmetry symmetry = Symmetry::general;
};

std::string lower(std::string_view word) {
    std::string text(word);
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

Header parse_banner(const std::string& path, std::string_view line) {
    const auto words = split_words(line);
    if (words.size() != 5)
        file_error(path, 1, "malformed header: expected '%%MatrixMarket matrix coordinate FIELD SYMMETRY'");
    if (lower(words[1]) != "matrix") file_error(path, 1, "unsupported object '" + std::string(words[1]) + "'");
    const std::string format = lower(words[2]);
    if (format == "array")
        file_error(path, 1, "array (dense) Matrix Market files are not read as matrices; use coordinate format");
    if (format != "coordinate") file_error(path, 1, "unknown format '" + std::string(words[2]) + "'");
    Header header;
    const std::string field = lower(words[3]);
    if (field == "real") header.field = Field::real;
    else if (field == "integer") header.field = Field::integer;
    else if (field == "pattern") header.field = Field::pattern;
    else if (field == "complex") file_error(path, 1, "complex matrices are not supported");
    else file_error(path, 1, "unknown field '" + std::string(words[3]) + "'");
    const std::string symmetry = lower(words[4]);
    if (symmetry == "general") header.symmetry = Symmetry::general;
    else if (symmetry == "symmetric") header.symmetry = Symmetry::symmetric;
    else if (symmetry == "skew-symmetric") header.symmetry = Symmetry::skew;
    else file_error(path, 1, "unsupported symmetry '" + std::string(words[4]) + "'");
    return header;
}

long long size_field(const std::string& path, long line, std::string_view word, long long limit, const char* what) {
    long long value;
    if (!parse_whole_number(word, value)) file_error(path, line, std::string(what) + " '" + std::string(word) + "' is not a whole number");
    if (value < 0) file_error(path, line, std::string(what) + " is negative");
    if (value > limit) file_error(path, line, std::string(what) + " " + std::to_string(value) + " is too large");
    return value;
}

bl_index index_field(const std::string& path, long line, std::string_view word, long long dimension, const char* what) {
    long long value;
    if (!parse_whole_number(word, value))
        file_error(path, line, std::string(what) + " index '" + std::string(word) + "' is not a whole number");
    if (value < 1 || value > dimension)
        file_error(path, line, std::string(what) + " index " + std::to_string(value) + " is outside 1.." + std::to_string(dimension));
    return static_cast<bl_index>(value - 1);
}

double value_field(const std::string& path, long line, std::string_view word, Field field) {
    if (field == Field::integer) {
        long long value;
        if (!parse_whole_number(word, value)) file_error(path, line, "value '" + std::string(word) + "' is not an integer");
        return static_cast<double>(value);
    }
    double value;
    if (!parse_real(word, value)) file_error(path, line, "value '" + std::string(word) + "' is not a number");
    if (!std::isfinite(value)) file_error(path, line, "value '" + std::string(word) + "' is not finite");
    return value;
}

void add_entry(const std::string& path, bl_matrix* T, bl_index i, bl_index j, double x) {
    if (!bl_triplet_add(T, i, j, x)) computation_error(path + ": out of memory while reading the matrix");
}

}  // namespace

Matrix read_matrix_market(const std::string& path, std::string_view text, Progress& progress) {
    LineReader lines(text);
    std::string_view line;
    lines.next(line);
    const Header header = parse_banner(path, line);

    // Comments and blank lines may come before the size line.
    bool have_size = false;
    while (lines.next(line)) {
        if (is_blank(line) || line[0] == '%') continue;
        have_size = true;
        break;
    }
    if (!have_size) file_error(path, lines.number() + 1, "truncated: the size line 'ROWS COLUMNS ENTRIES' is missing");
    const long size_line = lines.number();
    const auto sizes = split_words(line);
    if (sizes.size() != 3) file_error(path, size_line, "malformed size line: expected 'ROWS COLUMNS ENTRIES'");
    const long long limit = BL_INDEX_MAX - 1;
    const long long m = size_field(path, size_line, sizes[0], limit, "row count");
    const long long n = size_field(path, size_line, sizes[1], limit, "column count");
    const long long count = size_field(path, size_line, sizes[2], BL_INDEX_MAX, "entry count");
    if (header.symmetry != Symmetry::general && m != n)
        file_error(path, size_line, "a symmetric or skew-symmetric matrix must be square");
    if (count > m * n) file_error(path, size_line, "more entries than the matrix has positions");
    // The other triangle is added as entries are read, so the capacity can grow up to twice the count.
    const long long mirrored = header.symmetry == Symmetry::general ? count : 2 * count;
    if (mirrored > BL_INDEX_MAX) file_error(path, size_line, "too many entries for 32-bit indices");

    Matrix T(bl_matrix_new(static_cast<bl_index>(m), static_cast<bl_index>(n), static_cast<bl_index>(count), 1, 1));
    if (!T) computation_error(path + ": out of memory while reading the matrix");
    const size_t words_per_entry = header.field == Field::pattern ? 2 : 3;
    long long read = 0;
    while (read < count) {
        if (!lines.next(line))
            file_error(path, lines.number() + 1,
                       "truncated: " + std::to_string(count) + " entries expected, " + std::to_string(read) + " found");
        if (is_blank(line)) continue;
        const long at = lines.number();
        const auto words = split_words(line);
        if (words.size() != words_per_entry)
            file_error(path, at, "expected " + std::to_string(words_per_entry) + " fields ('ROW COLUMN" +
                                     (words_per_entry == 3 ? " VALUE" : "") + "'), found " + std::to_string(words.size()));
        const bl_index i = index_field(path, at, words[0], m, "row");
        const bl_index j = index_field(path, at, words[1], n, "column");
        const double x = header.field == Field::pattern ? 1.0 : value_field(path, at, words[2], header.field);
        if (header.symmetry != Symmetry::general && i < j)
            file_error(path, at, "entry above the diagonal in a symmetric file (only the lower triangle is stored)");
        if (header.symmetry == Symmetry::skew && i == j)
            file_error(path, at, "diagonal entry in a skew-symmetric file");
        add_entry(path, T.get(), i, j, x);
        if (header.symmetry != Symmetry::general && i != j)
            add_entry(path, T.get(), j, i, header.symmetry == Symmetry::skew ? -x : x);
        read += 1;
        if ((read & 0xFFFF) == 0) progress.fraction(static_cast<double>(lines.offset()) / static_cast<double>(text.size()));
    }
    while (lines.next(line))
        if (!is_blank(line))
            file_error(path, lines.number(), "more entries than the " + std::to_string(count) + " the size line gives");
    return T;
}

}  // namespace brellis_tool
