// Multi-column right-hand sides and solutions as Matrix Market arrays; one column stays a plain list.
#include "rhs_columns.h"

#include <cmath>

#include "atomic_output.h"
#include "formats/quote.h"
#include "formats/text_source.h"
#include "matrix_file.h"
#include "text_lines.h"
#include "tool_error.h"
#include "vector_file.h"

namespace brellis_tool {

namespace {

// The columns a Matrix Market array declares, 1 for any other file (which read_vector_file judges).
long long declared_columns(const std::string& path) {
    try {
        brellis_formats::TextSource lines(path);
        if (!starts_with_matrix_market_banner(lines.peek(14))) return 1;
        std::string_view line;
        lines.next_line(line);
        if (split_words(line).size() != 5 || split_words(line)[2] != "array") return 1;
        while (lines.next_line(line))
            if (!is_blank(line) && line[0] != '%') break;
        const auto sizes = split_words(line);
        long long rows = 0, cols = 0;
        if (sizes.size() != 2 || !parse_whole_number(sizes[0], rows) || !parse_whole_number(sizes[1], cols)) return 1;
        if (cols < 1) file_error(path, lines.line_number(), "a right-hand side has at least one column, not " +
                                                                std::to_string(cols));
        return cols;
    } catch (const brellis_formats::FormatError& error) {
        source_error(path, error);
    }
}

Columns read_array_columns(const std::string& path, bl_index rows, long long count) {
    Columns b;
    b.rows = rows;
    b.count = static_cast<bl_index>(count);
    const long long expected = count * rows;
    try {
        brellis_formats::TextSource lines(path);
        std::string_view line;
        lines.next_line(line);
        const auto banner = split_words(line);
        if ((banner[3] != "real" && banner[3] != "integer") || banner[4] != "general")
            file_error(path, 1, "a right-hand side in Matrix Market form must be 'matrix array real general'");
        while (lines.next_line(line))
            if (!is_blank(line) && line[0] != '%') break;
        long long declared_rows = 0;
        if (!parse_whole_number(split_words(line)[0], declared_rows) || declared_rows != rows)
            file_error(path, lines.line_number(), "the right-hand side has " + std::string(split_words(line)[0]) +
                                                      " rows, the matrix has " + std::to_string(rows));
        while (lines.next_line(line)) {
            if (is_blank(line)) continue;
            const auto words = split_words(line);
            if (words.size() != 1)
                file_error(path, lines.line_number(), "expected one value, found " + std::to_string(words.size()));
            if (static_cast<long long>(b.values.size()) == expected)
                file_error(path, lines.line_number(), "more than the " + std::to_string(expected) + " values of " +
                                                          std::to_string(count) + " columns");
            double x;
            if (!parse_real(words[0], x) || !std::isfinite(x))
                file_error(path, lines.line_number(), "'" + brellis_formats::quote(words[0]) + "' is not a finite number");
            b.values.push_back(x);
        }
        if (static_cast<long long>(b.values.size()) != expected)
            file_error(path, lines.line_number() + 1, "truncated: " + std::to_string(expected) + " values needed, " +
                                                          std::to_string(b.values.size()) + " found");
    } catch (const brellis_formats::FormatError& error) {
        source_error(path, error);
    }
    return b;
}

}  // namespace

Columns read_right_hand_sides(const std::string& path, bl_index rows) {
    const long long count = declared_columns(path);
    // The library's solves take the columns as one array, and the file must hold every value.
    if (count > 1 && count > BL_INDEX_MAX / (rows > 0 ? rows : 1))
        file_error(path, 0, std::to_string(count) + " columns of " + std::to_string(rows) +
                                " rows are more values than one array of the library holds");
    if (count > 1) return read_array_columns(path, rows, count);
    Columns b;
    b.rows = rows;
    b.values = read_vector_file(path, rows);
    return b;
}

void write_columns(const std::string& path, const Columns& x) {
    if (x.count == 1) return write_vector_file(path, x.values);
    OutputFile out(path);
    out.print("%%%%MatrixMarket matrix array real general\n%d %d\n", x.rows, x.count);
    for (double v : x.values) out.print("%.17g\n", v);
    out.commit();
}

}  // namespace brellis_tool
