// Reading right-hand sides (plain lists or Matrix Market arrays) and writing vectors, one per line.
#include "vector_file.h"

#include <cmath>

#include "atomic_output.h"
#include "formats/quote.h"
#include "formats/text_source.h"
#include "matrix_file.h"
#include "text_lines.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

double value_on_line(const std::string& path, long line_number, std::string_view line) {
    const auto words = split_words(line);
    if (words.size() != 1) file_error(path, line_number, "expected one value, found " + std::to_string(words.size()));
    double x;
    const std::string quoted = brellis_formats::quote(words[0]);
    if (!parse_real(words[0], x)) file_error(path, line_number, "'" + quoted + "' is not a number");
    if (!std::isfinite(x)) file_error(path, line_number, "value '" + quoted + "' is not finite");
    return x;
}

// Reads the banner and size line of a Matrix Market array of one column; returns its length.
long long read_array_header(const std::string& path, brellis_formats::TextSource& lines) {
    std::string_view line;
    lines.next_line(line);
    const auto banner = split_words(line);
    if (banner.size() != 5 || banner[2] != "array" || (banner[3] != "real" && banner[3] != "integer") ||
        banner[4] != "general")
        file_error(path, 1, "a right-hand side in Matrix Market form must be 'matrix array real general'");
    while (lines.next_line(line))
        if (!is_blank(line) && line[0] != '%') break;
    const long at = lines.line_number();
    const auto sizes = split_words(line);
    long long rows, cols;
    if (sizes.size() != 2 || !parse_whole_number(sizes[0], rows) || !parse_whole_number(sizes[1], cols) || rows < 0)
        file_error(path, at, "malformed size line: expected 'ROWS 1'");
    if (cols != 1) file_error(path, at, "a right-hand side has one column, not " + std::to_string(cols));
    return rows;
}

}  // namespace

// Read as it is parsed, like a matrix file: a pipe that never ends is refused once it holds more values
// than the matrix has rows.
std::vector<double> read_vector_file(const std::string& path, bl_index expected) {
    std::vector<double> x;
    try {
        brellis_formats::TextSource lines(path);
        if (starts_with_matrix_market_banner(lines.peek(14))) {
            const long long rows = read_array_header(path, lines);
            if (rows != expected)
                file_error(path, lines.line_number(), "the right-hand side has " + std::to_string(rows) +
                                                          " rows, the matrix has " + std::to_string(expected));
        }
        std::string_view line;
        while (lines.next_line(line)) {
            if (is_blank(line)) continue;
            if (static_cast<long long>(x.size()) == expected)
                file_error(path, lines.line_number(), "more than the " + std::to_string(expected) + " values the matrix rows need");
            x.push_back(value_on_line(path, lines.line_number(), line));
        }
        if (static_cast<long long>(x.size()) != expected)
            file_error(path, lines.line_number() + 1, "truncated: " + std::to_string(expected) + " values needed, " +
                                                          std::to_string(x.size()) + " found");
    } catch (const brellis_formats::FormatError& error) {
        source_error(path, error);
    }
    return x;
}

void write_vector_file(const std::string& path, const std::vector<double>& x) {
    OutputFile out(path);
    for (double v : x) out.print("%.17g\n", v);
    out.commit();
}

void write_index_file(const std::string& path, const bl_index* p, bl_index n) {
    OutputFile out(path);
    for (bl_index k = 0; k < n; ++k) out.print("%d\n", p ? p[k] : k);
    out.commit();
}

}  // namespace brellis_tool
