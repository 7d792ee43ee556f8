// Reading right-hand sides (plain lists or Matrix Market arrays, through the shared reader) and writing
// vectors, one per line.
#include "vector_file.h"

#include "atomic_output.h"
#include "formats/matrix_market_header.h"
#include "formats/text_source.h"
#include "matrix_file.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

namespace bf = brellis_formats;
using bf::Fault;

// One real column in Matrix Market array form; every banner that is not that is the one fault.
bf::HeaderRules vector_rules() {
    bf::HeaderRules rules;
    rules.banner_any_case = true;
    rules.coordinate = false;
    rules.complex = false;
    rules.pattern = false;
    rules.symmetric = false;
    return rules;
}

// A plain list holds one number a line, and so does an array file after its size line.
bf::Dialect value_dialect() {
    bf::Dialect dialect;
    dialect.comments_anywhere = false;
    dialect.non_finite_values = false;
    dialect.longest_real = 400;
    return dialect;
}

// The tool's words for a fault of a right-hand side, with the values and columns it should hold.
[[noreturn]] void vector_error(const std::string& path, const bf::FormatError& error, long long expected,
                               bl_index columns) {
    const long line = error.line;
    switch (error.fault) {
        case Fault::not_banner:
        case Fault::banner_words:
        case Fault::unknown_object:
        case Fault::unknown_format:
        case Fault::coordinate_refused:
        case Fault::unknown_field:
        case Fault::field_refused:
        case Fault::unknown_symmetry:
        case Fault::symmetry_refused:
        case Fault::pattern_combination:
        case Fault::hermitian_not_complex:
            file_error(path, line, "a right-hand side in Matrix Market form must be 'matrix array real general'");
        case Fault::size_beyond_limit:
            if (error.number == 0)
                file_error(path, line,
                           "the right-hand side has " + std::to_string(error.other) + " rows, the matrix has " +
                               std::to_string(expected));
            [[fallthrough]];
        case Fault::size_negative:
            if (error.number == 1)
                file_error(path, line, "a right-hand side has one column, not " + std::to_string(error.other));
            [[fallthrough]];
        case Fault::size_words:
        case Fault::size_not_integer:
        case Fault::missing_size_line: file_error(path, line, "malformed size line: expected 'ROWS 1'");
        case Fault::missing_value:
        case Fault::trailing_text: file_error(path, line, "expected one value, found " + std::to_string(error.number));
        case Fault::value_not_number: file_error(path, line, "'" + error.word + "' is not a number");
        case Fault::value_out_of_range:
        case Fault::value_not_finite: file_error(path, line, "value '" + error.word + "' is not finite");
        case Fault::truncated:
            file_error(path, line + 1,
                       "truncated: " + std::to_string(expected) + " values needed, " + std::to_string(error.number) +
                           " found");
        case Fault::more_than_declared:
            if (columns > 1)
                file_error(
                    path, line,
                    "more than the " + std::to_string(expected) + " values of " + std::to_string(columns) + " columns");
            file_error(path, line, "more than the " + std::to_string(expected) + " values the matrix rows need");
        default: source_error(path, error);
    }
}

}  // namespace

// Read as it is parsed, like a matrix file: a pipe that never ends is refused once it holds more values
// than the matrix has rows (times the columns its array declares).
std::vector<double> read_vector_columns(const std::string& path, bl_index rows, bl_index& columns) {
    std::vector<double> x;
    columns = 1;
    long long expected = rows;
    try {
        bf::TextSource source(path);
        bf::MatrixMarketParser parser(source, value_dialect());
        if (starts_with_matrix_market_banner(source.peek(14))) {
            const bf::Header header = bf::read_header(parser, vector_rules());
            if (header.cols < 1)
                file_error(path, header.size_line,
                           "a right-hand side has at least one column, not " + std::to_string(header.cols));
            if (header.rows != rows)
                file_error(path, header.size_line,
                           "the right-hand side has " + std::to_string(header.rows) + " rows, the matrix has " +
                               std::to_string(rows));
            // The library's solves take the columns as one array, which must hold every value.
            if (header.cols > BL_INDEX_MAX / (rows > 0 ? rows : 1))
                file_error(path, header.size_line,
                           std::to_string(header.cols) + " columns of " + std::to_string(rows) +
                               " rows are more values than one array of the library holds");
            columns = static_cast<bl_index>(header.cols);
            expected = static_cast<long long>(rows) * columns;
        }
        // An integer file's values are read as the reals they are.
        for (long long read = 0; read < expected; ++read) {
            double re, im;
            parser.read_value(bf::Field::real, read, re, im);
            x.push_back(re);
        }
        parser.expect_end(expected);
    } catch (const bf::FormatError& error) {
        vector_error(path, error, expected, columns);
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
