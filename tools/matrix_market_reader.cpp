// Matrix Market coordinate files for the tool: the shared strict parser with the tool's own checks of the
// banner and size line and its own words for every fault.
#include <cctype>
#include <cstdint>
#include <string>

#include "formats/matrix_market.h"
#include "formats/memory_budget.h"
#include "formats/numbers.h"
#include "formats/quote.h"
#include "matrix_file.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

namespace bf = brellis_formats;
using bf::Fault;
using bf::Field;
using bf::Format;
using bf::Symmetry;

// The tool reads only the plainest form: comments before the size line, finite values.
bf::Dialect tool_dialect() {
    bf::Dialect dialect;
    dialect.comments_anywhere = false;
    dialect.non_finite_values = false;
    dialect.longest_real = 400;
    dialect.indices_first = false;
    return dialect;
}

// Built by appending: g++ 12 at -O3 with fortified sources misreads "'" + std::string&& as an overlapping copy.
std::string quoted(std::string_view word) {
    std::string text = "'";
    text += bf::quote(word);
    text += '\'';
    return text;
}

void check_banner(const std::string& path, const bf::Banner& banner) {
    // The file was taken for Matrix Market by its first bytes; the first word must be the banner whole.
    if (banner.count != 5 || !starts_with_matrix_market_banner(banner.words[0]) || banner.words[0].size() != 14)
        file_error(path, 1, "malformed header: expected '%%MatrixMarket matrix coordinate FIELD SYMMETRY'");
    std::string object(banner.words[1]);
    for (char& c : object) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (object != "matrix") file_error(path, 1, "unsupported object " + quoted(banner.words[1]));
    if (banner.format == Format::array)
        file_error(path, 1, "array (dense) Matrix Market files are not read as matrices; use coordinate format");
    if (banner.format != Format::coordinate) file_error(path, 1, "unknown format " + quoted(banner.words[2]));
    if (banner.field == Field::complex) file_error(path, 1, "complex matrices are not supported");
    if (banner.field == Field::unknown) file_error(path, 1, "unknown field " + quoted(banner.words[3]));
    if (banner.symmetry != Symmetry::general && banner.symmetry != Symmetry::symmetric && banner.symmetry != Symmetry::skew)
        file_error(path, 1, "unsupported symmetry " + quoted(banner.words[4]));
    // A skew-symmetric pattern would need a sign that a pattern cannot store.
    if (banner.field == Field::pattern && banner.symmetry == Symmetry::skew)
        file_error(path, 1, "a pattern matrix cannot be skew-symmetric");
}

long long size_field(const std::string& path, long line, std::string_view word, long long limit, const char* what) {
    long long value;
    const bf::Parsed parsed = bf::parse_integer(word, value);
    const std::string beyond = " exceeds the 32-bit limit of " + std::to_string(limit);
    if (parsed == bf::Parsed::overflow) file_error(path, line, std::string(what) + " " + quoted(word) + beyond);
    if (parsed != bf::Parsed::ok)
        file_error(path, line, std::string(what) + " " + quoted(word) + " is not a whole number");
    if (value < 0) file_error(path, line, std::string(what) + " is negative");
    if (value > limit) file_error(path, line, std::string(what) + " " + std::to_string(value) + beyond);
    return value;
}

// The tool's words for a fault of the entries.
[[noreturn]] void entry_error(const std::string& path, const bf::FormatError& error, std::size_t fields) {
    const long line = error.line;
    switch (error.fault) {
        case Fault::missing_column_index:
        case Fault::missing_value:
        case Fault::trailing_text:
            file_error(path, line, "expected " + std::to_string(fields) + " fields ('ROW COLUMN" +
                                       (fields == 3 ? " VALUE" : "") + "'), found " + std::to_string(error.number));
        case Fault::row_not_integer: file_error(path, line, "row index '" + error.word + "' is not a whole number");
        case Fault::column_not_integer: file_error(path, line, "column index '" + error.word + "' is not a whole number");
        case Fault::row_out_of_range:
            file_error(path, line, "row index " + std::to_string(error.number) + " is outside 1.." + std::to_string(error.other));
        case Fault::column_out_of_range:
            file_error(path, line, "column index " + std::to_string(error.number) + " is outside 1.." + std::to_string(error.other));
        case Fault::value_not_integer: file_error(path, line, "value '" + error.word + "' is not an integer");
        case Fault::value_not_number: file_error(path, line, "value '" + error.word + "' is not a number");
        case Fault::value_out_of_range:
        case Fault::value_not_finite: file_error(path, line, "value '" + error.word + "' is not finite");
        case Fault::above_diagonal:
            file_error(path, line, "entry above the diagonal in a symmetric file (only the lower triangle is stored)");
        case Fault::diagonal_in_skew: file_error(path, line, "diagonal entry in a skew-symmetric file");
        case Fault::truncated:
            file_error(path, line + 1, "truncated: " + std::to_string(error.other) + " entries expected, " +
                                           std::to_string(error.number) + " found");
        case Fault::more_than_declared:
            file_error(path, line, "more entries than the " + std::to_string(error.other) + " the size line gives");
        case Fault::missing_size_line:
            file_error(path, line + 1, "truncated: the size line 'ROWS COLUMNS ENTRIES' is missing");
        default: source_error(path, error);
    }
}

}  // namespace

Matrix read_matrix_market(const std::string& path, bf::TextSource& source, Progress& progress, const MemoryBudget& budget) {
    bf::MatrixMarketParser parser(source, tool_dialect());
    std::size_t fields = 3;
    try {
        const bf::Banner banner = parser.read_banner();
        check_banner(path, banner);
        fields = banner.field == Field::pattern ? 2 : 3;
        const bf::Words sizes = parser.read_size_line();
        const long size_line = parser.line_number();
        if (sizes.count != 3) file_error(path, size_line, "malformed size line: expected 'ROWS COLUMNS ENTRIES'");
        const long long limit = BL_INDEX_MAX - 1;
        const long long m = size_field(path, size_line, sizes.words[0], limit, "row count");
        const long long n = size_field(path, size_line, sizes.words[1], limit, "column count");
        const long long count = size_field(path, size_line, sizes.words[2], BL_INDEX_MAX, "entry count");
        if (banner.symmetry != Symmetry::general && m != n)
            file_error(path, size_line, "a symmetric or skew-symmetric matrix must be square");
        if (count > m * n) file_error(path, size_line, "more entries than the matrix has positions");
        // The other triangle is added as entries are read, so the capacity can grow up to twice the count.
        const long long capacity = banner.symmetry == Symmetry::general ? count : 2 * count;
        if (capacity > BL_INDEX_MAX)
            file_error(path, size_line, "a symmetric file of " + std::to_string(count) + " entries stores up to " +
                                            std::to_string(capacity) + " with both triangles, beyond the 32-bit limit of " +
                                            std::to_string(BL_INDEX_MAX));
        require_entry_memory(path, size_line, m, n, capacity, budget);
        require_stage_memory(path, size_line, m, n, capacity, budget);

        EntryList entries;
        entries.reserve(static_cast<std::size_t>(capacity));
        const bf::Layout layout{banner.field, banner.symmetry, m, n, count};
        parser.read_entries(layout, entries, [&](double done) { progress.fraction(done); });
        return assemble(path, entries, static_cast<bl_index>(m), static_cast<bl_index>(n));
    } catch (const bf::FormatError& error) {
        entry_error(path, error, fields);
    }
}

}  // namespace brellis_tool
