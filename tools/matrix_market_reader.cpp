// Matrix Market coordinate files for the tool: the shared reader under the tool's rules, with the tool's
// own words for every fault.
#include <string>

#include "formats/matrix_market_header.h"
#include "matrix_file.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

namespace bf = brellis_formats;
using bf::Fault;
using bf::Field;

// The tool reads only the plainest form: comments before the size line, finite values.
bf::Dialect tool_dialect() {
    bf::Dialect dialect;
    dialect.comments_anywhere = false;
    dialect.non_finite_values = false;
    dialect.longest_real = 400;
    dialect.indices_first = false;
    return dialect;
}

// Real, integer and pattern coordinate files, symmetric ones stored as a triangle; every size
// checked in full as it is read.
bf::HeaderRules tool_rules() {
    bf::HeaderRules rules;
    rules.banner_any_case = true;
    rules.arrays = false;
    rules.complex = false;
    rules.entries_within_positions = true;
    rules.sizes_one_by_one = true;
    return rules;
}

// The argument is the index a size fault carries in error.number: 0 for rows, 1 for columns, and
// whatever else is taken as the entry count.
const char* size_name(long long which) {
    return which == 0 ? "row count" : which == 1 ? "column count" : "entry count";
}

// Rows and columns share one limit; only index 2, the entry count, has its own.
std::string size_limit(long long which) { return std::to_string(which == 2 ? bf::entry_limit : bf::dimension_limit); }

// The tool's words for a fault of the entries.
[[noreturn]] void entry_error(const std::string& path, const bf::FormatError& error, std::size_t fields) {
    const long line = error.line;
    // Built for every fault but used only by the size faults, where error.number is the index of
    // the size. For other faults the number means something else, such as a row index or a count,
    // and this text goes unused.
    const std::string beyond = " exceeds the 32-bit limit of " + size_limit(error.number);
    // The cases have no break, so each relies on file_error not returning; otherwise control would
    // run on into the next case's message.
    switch (error.fault) {
        case Fault::not_banner:
        case Fault::banner_words:
            file_error(path, line, "malformed header: expected '%%MatrixMarket matrix coordinate FIELD SYMMETRY'");
        case Fault::unknown_object: file_error(path, line, "unsupported object '" + error.word + "'");
        case Fault::array_refused:
            file_error(path, line, "array (dense) Matrix Market files are not read as matrices; use coordinate format");
        case Fault::unknown_format: file_error(path, line, "unknown format '" + error.word + "'");
        case Fault::field_refused: file_error(path, line, "complex matrices are not supported");
        case Fault::unknown_field: file_error(path, line, "unknown field '" + error.word + "'");
        case Fault::unknown_symmetry:
        case Fault::symmetry_refused: file_error(path, line, "unsupported symmetry '" + error.word + "'");
        // A skew-symmetric pattern would need a sign that a pattern cannot store.
        case Fault::pattern_combination: file_error(path, line, "a pattern matrix cannot be skew-symmetric");
        case Fault::size_words: file_error(path, line, "malformed size line: expected 'ROWS COLUMNS ENTRIES'");
        case Fault::size_not_integer:
            // The overflow flag separates digits too large to hold, which get the limit message,
            // from a word that is no whole number. Both quote the word, since there is no value to
            // print.
            file_error(path, line,
                       std::string(size_name(error.number)) + " '" + error.word + "'" +
                           (error.overflow ? beyond : " is not a whole number"));
        case Fault::size_negative: file_error(path, line, std::string(size_name(error.number)) + " is negative");
        case Fault::size_beyond_limit:
            // Here the size was parsed, so error.other carries its value while error.number still
            // says which size it is.
            file_error(path, line, std::string(size_name(error.number)) + " " + std::to_string(error.other) + beyond);
        case Fault::not_square: file_error(path, line, "a symmetric or skew-symmetric matrix must be square");
        case Fault::beyond_positions: file_error(path, line, "more entries than the matrix has positions");
        case Fault::triangles_beyond_limit:
            // The number is the count of stored entries, and doubling it is the upper bound,
            // because diagonal entries have no mirror. A file declaring 1,200,000,000 entries is
            // reported as up to 2,400,000,000.
            file_error(path, line,
                       "a symmetric file of " + std::to_string(error.number) + " entries stores up to " +
                           std::to_string(2 * error.number) + " with both triangles, beyond the 32-bit limit of " +
                           std::to_string(bf::entry_limit));
        case Fault::missing_column_index:
        case Fault::missing_value:
        case Fault::trailing_text:
            // Too few and too many fields share one message. In a pattern file, where fields is 2,
            // a line with three words gives "expected 2 fields ('ROW COLUMN'), found 3".
            file_error(path, line,
                       "expected " + std::to_string(fields) + " fields ('ROW COLUMN" + (fields == 3 ? " VALUE" : "") +
                           "'), found " + std::to_string(error.number));
        case Fault::row_not_integer: file_error(path, line, "row index '" + error.word + "' is not a whole number");
        case Fault::column_not_integer:
            file_error(path, line, "column index '" + error.word + "' is not a whole number");
        case Fault::row_out_of_range:
            file_error(path, line,
                       "row index " + std::to_string(error.number) + " is outside 1.." + std::to_string(error.other));
        case Fault::column_out_of_range:
            file_error(
                path, line,
                "column index " + std::to_string(error.number) + " is outside 1.." + std::to_string(error.other));
        case Fault::value_not_integer: file_error(path, line, "value '" + error.word + "' is not an integer");
        case Fault::value_not_number: file_error(path, line, "value '" + error.word + "' is not a number");
        case Fault::value_out_of_range:
        case Fault::value_not_finite: file_error(path, line, "value '" + error.word + "' is not finite");
        case Fault::above_diagonal:
            file_error(path, line, "entry above the diagonal in a symmetric file (only the lower triangle is stored)");
        case Fault::diagonal_in_skew: file_error(path, line, "diagonal entry in a skew-symmetric file");
        case Fault::truncated:
            // The message points one line past error.line; error.other is the declared count and
            // error.number the count reached.
            file_error(path, line + 1,
                       "truncated: " + std::to_string(error.other) + " entries expected, " +
                           std::to_string(error.number) + " found");
        case Fault::more_than_declared:
            file_error(path, line, "more entries than the " + std::to_string(error.other) + " the size line gives");
        case Fault::missing_size_line:
            file_error(path, line + 1, "truncated: the size line 'ROWS COLUMNS ENTRIES' is missing");
        // What remains are faults of the source itself, such as opening or reading, whose wording
        // source_error supplies.
        default: source_error(path, error);
    }
}

}  // namespace

// Works in a fixed order: banner, sizes, memory checks, entries, compression, then the mirrored
// triangle. A FormatError from any of these steps is reworded by entry_error.
Matrix read_matrix_market(const std::string& path, bf::TextSource& source, Progress& progress,
                          const MemoryBudget& budget, Symmetry* declared) {
    bf::MatrixMarketParser parser(source, tool_dialect());
    // Declared outside the try so that the handler can use it. It stays 3 if the banner itself is
    // at fault, before the field is known.
    std::size_t fields = 3;
    try {
        const bf::HeaderRules rules = tool_rules();
        const bf::Banner banner = bf::read_checked_banner(parser, rules);
        fields = banner.field == Field::pattern ? 2 : 3;
        const bf::Header header = bf::read_sizes(parser, banner, rules);
        // The subcommands work on both triangles, which the checks count; the file's triangle is
        // read once and mirrored when the matrix is made.
        const long long capacity = header.both_triangles_capacity();
        // Both checks must come before the reserve below, which takes memory on the word of the
        // size line alone.
        require_entry_memory(path, header.size_line, header.rows, header.cols, capacity, budget);
        require_stage_memory(path, header.size_line, header.rows, header.cols, capacity, budget);

        EntryList entries;
        // Reserves for the entries the file stores, not for the doubled capacity: a symmetric
        // file's arrays hold one triangle until add_other_triangle grows them.
        entries.reserve(static_cast<std::size_t>(header.entries));
        parser.read_entries(header.layout(false), entries, [&](double done) { progress.fraction(done); });
        // Set only once the entries have been read, so a fault in the header or the entries leaves
        // the caller's variable as it was.
        if (declared) *declared = header.symmetry;
        // The casts to bl_index rely on the sizes having passed the limits that read_sizes checks.
        // The entry arrays pass to the matrix here, so the list is not to be used afterwards.
        Matrix A = assemble(path, entries, static_cast<bl_index>(header.rows), static_cast<bl_index>(header.cols));
        // Runs after assemble because it needs compressed columns with duplicates already summed.
        // A stored entry 5 at row 3, column 1 gains a mirror at row 1, column 3: 5 if symmetric,
        // -5 if skew-symmetric.
        if (header.symmetry != Symmetry::general) add_other_triangle(path, A.get(), header.symmetry == Symmetry::skew);
        return A;
    } catch (const bf::FormatError& error) {
        // Does not return, so the function needs no result after the handler.
        entry_error(path, error, fields);
    }
}

Matrix read_matrix_market(const std::string& path, bf::TextSource& source, Progress& progress,
                          const MemoryBudget& budget) {
    return read_matrix_market(path, source, progress, budget, nullptr);
}

}  // namespace brellis_tool
