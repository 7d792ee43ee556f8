// Matrix Market files into host arrays: the shared reader's compressed columns as a sparse array, or its
// values in a full one, with the runtime's messages.
#include "mexhost/matrix_market.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "formats/compressed_columns.h"
#include "formats/entry_arrays.h"
#include "formats/matrix_market_header.h"
#include "formats/memory_budget.h"

namespace mexhost {
namespace {

namespace bf = brellis_formats;
using bf::Fault;
using bf::Field;
using bf::Format;
using bf::Symmetry;

// Raised by the checks of this reader, in its own words; never crosses the API.
struct Malformed {
    long line;
    std::string reason;
};

// Blocks must come from the runtime's own allocator, because mxSetPr and mxSetPi reach the header
// in front of the payload to record the new owner. A pointer from new or malloc has no such
// header.
void* host_allocate(std::size_t count, std::size_t size) { return mxMalloc(count * size); }
// When mxRealloc returns null the old block is still valid and still has to be released.
void* host_resize(void* block, std::size_t count, std::size_t size) { return mxRealloc(block, count * size); }
void host_release(void* block) {
    if (block) mxFree(block);
}
// The entries are read straight into runtime blocks, which then become the sparse array's own.
const bf::Allocator host_allocator = {host_allocate, host_resize, host_release, SIZE_MAX};

// Every kind of Matrix Market file; the two dimensions are read before their ranges are checked.
bf::HeaderRules host_rules() {
    bf::HeaderRules rules;
    rules.banner_any_case = false;
    rules.sizes_one_by_one = false;
    return rules;
}

// Index 0 is the rows, 1 the columns, and anything else the entry count, matching the order on a
// coordinate size line.
const char* size_name(long long which) {
    return which == 0 ? "row count" : which == 1 ? "column count" : "entry count";
}

// Turns a fault into this reader's wording. What error.number holds depends on the fault: an index
// for size_name, a byte limit, or a count of values already read. A new case has to use it as the
// code raising that fault fills it in. The array flag picks the wording where the two file formats
// differ.
std::string message_of(const bf::FormatError& error, bool array) {
    switch (error.fault) {
        case Fault::empty_file: return "empty file";
        case Fault::not_banner: return "missing %%MatrixMarket header";
        case Fault::banner_words: return "header needs object, format, field and symmetry";
        case Fault::unknown_object: return "unsupported object '" + error.word + "'";
        case Fault::unknown_format: return "unknown format '" + error.word + "'";
        case Fault::unknown_field: return "unknown field '" + error.word + "'";
        case Fault::unknown_symmetry: return "unknown symmetry '" + error.word + "'";
        case Fault::pattern_combination: return "pattern field with " + error.word;
        case Fault::hermitian_not_complex: return "hermitian needs the complex field";
        case Fault::size_words:
            return array ? "size line needs rows and columns" : "size line needs rows, columns and entries";
        case Fault::size_not_integer:
            return std::string(size_name(error.number)) + (error.overflow ? " out of range" : " is not an integer");
        case Fault::size_negative:
        case Fault::size_beyond_limit:
            // Here number is the index of the size that failed, so 0 and 1 are the dimensions and
            // 2 is the entry count, whose value is in other.
            if (error.number < 2) return "dimension out of range";
            if (error.fault == Fault::size_negative) return "entry count out of range";
            return "entry count " + std::to_string(error.other) + " exceeds the 32-bit limit of " +
                   std::to_string(bf::entry_limit);
        case Fault::not_square: return "a symmetric matrix must be square";
        // Unlike the case above, number is the entry count itself here, not an index.
        case Fault::triangles_beyond_limit:
            return "entry count " + std::to_string(error.number) + " exceeds the 32-bit limit of " +
                   std::to_string(bf::entry_limit) + " once both triangles are stored";
        // Refused by rules this reader does not set.
        case Fault::array_refused:
        case Fault::coordinate_refused:
        case Fault::field_refused:
        case Fault::symmetry_refused:
        // Leaves the switch for the generic text at the end. Having no default label lets the
        // compiler warn when a new Fault has no case.
        case Fault::beyond_positions: break;
        case Fault::missing_size_line: return "missing size line";
        case Fault::line_too_long: return "line longer than " + std::to_string(error.number) + " bytes";
        case Fault::missing_column_index: return "missing column index";
        case Fault::missing_value: return "missing value";
        case Fault::trailing_text: return "trailing text after the entry";
        case Fault::row_not_integer: return error.overflow ? "row index out of range" : "row index is not an integer";
        case Fault::column_not_integer:
            return error.overflow ? "column index out of range" : "column index is not an integer";
        case Fault::row_out_of_range: return "row index out of range";
        case Fault::column_out_of_range: return "column index out of range";
        case Fault::value_not_integer: return error.overflow ? "value out of range" : "value is not an integer";
        case Fault::value_not_number: return "value is not a number";
        case Fault::value_out_of_range: return "value out of range";
        case Fault::value_not_finite: return "value is not finite";
        case Fault::above_diagonal: return "entry above the diagonal of a symmetric file";
        case Fault::diagonal_in_skew: return "diagonal entry in a skew-symmetric file";
        case Fault::truncated:
            return array ? "file ends after " + std::to_string(error.number) + " values"
                         : "file ends after " + std::to_string(error.number) + " of " + std::to_string(error.other) +
                               " entries";
        case Fault::more_than_declared:
            return array ? "more values than the size line declares" : "more entries than the size line declares";
        case Fault::too_large: return bf::too_large_message(error);
        case Fault::cannot_read: return std::string("cannot read: ") + std::strerror(error.error_number);
        case Fault::cannot_open: return std::string("cannot open: ") + std::strerror(error.error_number);
        case Fault::is_directory: return "is a directory";
        case Fault::is_device: return "is a device, not a file";
    }
    // Reached by the cases that break.
    return "unreadable";
}

// ---- coordinate files ----

mxArray* read_coordinate(bf::MatrixMarketParser& parser, const bf::Header& header, std::uint64_t memory_limit) {
    const long line = header.size_line;
    // The narrowing keeps the values only while both dimensions fit an int, so the size checks
    // have to come before this point.
    const int m = static_cast<int>(header.rows), n = static_cast<int>(header.cols);
    const bool pattern = header.field == Field::pattern, complex = header.field == Field::complex;
    // A host array holds both triangles; a logical one keeps a byte per entry.
    const long long capacity = header.both_triangles_capacity();
    // The last argument is the bytes per stored value: 1 for a logical array, 16 for a complex
    // pair of doubles, 8 for a real double.
    const bf::ReadingBytes bytes = bf::coordinate_reading_bytes(m, n, capacity, pattern ? 1 : complex ? 16 : 8);
    // The column pointers are checked on their own first, so a file declaring a huge column count
    // with few entries is refused with a message about its columns. Both checks come before any
    // block is requested.
    bf::require_memory(line, "matrix of " + std::to_string(n) + " columns needs %s for its column pointers",
                       bytes.pointers, memory_limit);
    bf::require_memory(line, "matrix of " + std::to_string(header.entries) + " entries needs %s", bytes.all,
                       memory_limit);

    bf::EntryArrays entries(host_allocator, !pattern, complex);
    entries.reserve(static_cast<std::size_t>(capacity));
    parser.read_entries(header.layout(true), entries, nullptr);

    // Created with room for no entries, since the number kept is known only after compression. Its
    // column pointer block is needed now as the target of compress_columns.
    mxArray* array =
        pattern ? mxCreateSparseLogicalMatrix_700(m, n, 0) : mxCreateSparse_700(m, n, 0, complex ? mxCOMPLEX : mxREAL);
    // The runtime reports failure with null. Throwing bad_alloc lets read turn it into the out of
    // memory message.
    if (!array) throw std::bad_alloc();
    int* colptr = mxGetJc_700(array);
    int count;
    try {
        count = bf::compress_columns(entries, colptr, m, n, true);
    } catch (...) {
        // The array is a raw pointer that nothing else here releases, so it is destroyed before
        // the exception goes on.
        mxDestroyArray(array);
        throw;
    }
    if (pattern) {
        // A logical array keeps one byte per entry, which the runtime allocates itself.
        mxArray* logical = mxCreateSparseLogicalMatrix_700(m, n, count);
        if (!logical) {
            mxDestroyArray(array);
            throw std::bad_alloc();
        }
        // n columns have n + 1 pointers, the last being the entry count. For columns holding 2 and
        // 1 entries they are 0, 2, 3.
        std::memcpy(mxGetJc_700(logical), colptr, (static_cast<std::size_t>(n) + 1) * sizeof(int));
        std::memcpy(mxGetIr_700(logical), entries.rows(), static_cast<std::size_t>(count) * sizeof(int));
        // A pattern file lists positions without values, so each stored entry becomes true.
        std::memset(mxGetData(logical), 1, static_cast<std::size_t>(count));
        mxDestroyArray(array);
        return logical;
    }
    // The blocks, trimmed to the entries kept, become the array's own in place of the one-entry blocks
    // it was created with.
    mxFree(mxGetIr_700(array));
    // The old block is freed before the new one is set. For the value blocks, attach would
    // otherwise give the replaced block back to the running call, and with no call running nothing
    // would list it for release.
    mxSetIr_700(array, entries.release_rows());
    mxFree(mxGetPr(array));
    mxSetPr(array, entries.release_re());
    if (complex) {
        mxFree(mxGetPi(array));
        mxSetPi(array, entries.release_im());
    }
    // The capacity has to agree with the blocks just installed. The writer, for one, refuses
    // column pointers that go beyond it.
    mxSetNzmax_700(array, count);
    return array;
}

// ---- array files ----

// Values column by column: every element, or the lower triangle (without the diagonal when skew).
mxArray* read_array(bf::MatrixMarketParser& parser, const bf::Layout& layout, bool as_single,
                    std::uint64_t memory_limit) {
    const int m = static_cast<int>(layout.rows), n = static_cast<int>(layout.cols);
    const bool complex = layout.field == Field::complex;
    // Bytes per element, doubled for the imaginary part. A 1000-by-1000 complex double array needs
    // 1000 * 1000 * 16 = 16,000,000 bytes.
    const std::uint64_t element = (as_single ? 4 : 8) * (complex ? 2 : 1);
    bf::require_memory(parser.line_number(), std::to_string(m) + "-by-" + std::to_string(n) + " array needs %s",
                       static_cast<std::uint64_t>(m) * static_cast<std::uint64_t>(n) * element, memory_limit);
    const mxComplexity complexity = complex ? mxCOMPLEX : mxREAL;
    // The runtime zeroes the data blocks, and the skew case relies on that: its diagonal is never
    // stored below and so stays 0.
    mxArray* array = mxCreateNumericMatrix_700(m, n, as_single ? mxSINGLE_CLASS : mxDOUBLE_CLASS, complexity);
    if (!array) throw std::bad_alloc();
    // Writes one element at its column-major offset j * m + i, so with 3 rows the element at row
    // 2, column 1 goes to offset 5. mxGetPi is typed double* for each class, hence the cast when
    // the array holds floats.
    auto store = [&](int i, int j, double re, double im) {
        const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(m) + static_cast<std::size_t>(i);
        if (as_single) {
            static_cast<float*>(mxGetData(array))[at] = static_cast<float>(re);
            if (complex) reinterpret_cast<float*>(mxGetPi(array))[at] = static_cast<float>(im);
        } else {
            mxGetPr(array)[at] = re;
            if (complex) mxGetPi(array)[at] = im;
        }
    };
    try {
        long long read = 0;
        // Without rows there are no values, however many columns are declared.
        for (int j = 0; j < n && m > 0; ++j) {
            // First row present in the file for column j. With 3 rows and 3 columns, a general
            // file supplies 9 values, a symmetric or hermitian one 6, and a skew one 3, at (1,0),
            // (2,0) and (2,1).
            const int first = layout.symmetry == Symmetry::general ? 0 : layout.symmetry == Symmetry::skew ? j + 1 : j;
            for (int i = first; i < m; ++i, ++read) {
                double re, im;
                parser.read_value(layout.field, read, re, im);
                store(i, j, re, im);
                // Mirrors an element below the diagonal into the upper triangle, which needs a
                // square matrix for (j, i) to lie inside the array. The diagonal is left out
                // because a hermitian mirror would flip the sign of its imaginary part.
                if (layout.symmetry != Symmetry::general && i != j) {
                    const bool negated = layout.symmetry == Symmetry::skew;
                    // For 2+3i read at (1,0), the element at (0,1) becomes 2+3i when symmetric,
                    // 2-3i when hermitian and -2-3i when skew.
                    store(j, i, negated ? -re : re, negated || layout.symmetry == Symmetry::hermitian ? -im : im);
                }
            }
        }
        // The count of values consumed goes along, so that the end of the file is checked against
        // what the loops read.
        parser.expect_end(read);
    } catch (...) {
        mxDestroyArray(array);
        throw;
    }
    return array;
}

// Reads banner, sizes and body in that order from one parser. The format goes out through
// array_file before the sizes are read, so a fault in the size line already gets the wording for
// its format.
mxArray* parse(bf::TextSource& source, bool as_single, std::uint64_t memory_limit, bool* array_file) {
    bf::MatrixMarketParser parser(source, bf::Dialect{});
    const bf::HeaderRules rules = host_rules();
    const bf::Banner banner = bf::read_checked_banner(parser, rules);
    *array_file = banner.format == Format::array;
    const bf::Header header = bf::read_sizes(parser, banner, rules);
    if (*array_file) return read_array(parser, header.layout(true), as_single, memory_limit);
    if (as_single) throw Malformed{1, "single: applies to array files only"};
    return read_coordinate(parser, header, memory_limit);
}

mxArray* read(bf::TextSource& source, const std::string& name, bool as_single, std::uint64_t memory_limit,
              std::string* error) {
    // Declared outside the try block because the handler needs it after parse has been unwound.
    bool array_file = false;
    try {
        return parse(source, as_single, memory_limit, &array_file);
    } catch (const Malformed& malformed) {
        *error = name + ":" + std::to_string(malformed.line) + ": " + malformed.reason;
        return nullptr;
    } catch (const bf::FormatError& fault) {
        *error = name + (fault.line > 0 ? ":" + std::to_string(fault.line) : "") + ": " + message_of(fault, array_file);
        return nullptr;
    } catch (const std::bad_alloc&) {
    } catch (const std::exception&) {}
    *error = name + ": out of memory";
    return nullptr;
}

}  // namespace

mxArray* parse_matrix_market(const std::string& text, const std::string& name, bool as_single, std::string* error,
                             std::uint64_t memory_limit) {
    // The source is given a view of text, which the caller's string keeps valid for the whole
    // call.
    bf::TextSource source{std::string_view(text)};
    return read(source, name, as_single, memory_limit, error);
}

mxArray* read_matrix_market(const std::string& path, bool as_single, std::string* error, std::uint64_t memory_limit) {
    // Read turns its own failures into messages, so these handlers are for opening the source. No
    // format is known at that stage, hence the false.
    try {
        bf::TextSource source(path);
        return read(source, path, as_single, memory_limit, error);
    } catch (const bf::FormatError& fault) {
        *error = path + ": " + message_of(fault, false);
    } catch (const std::exception&) {
        *error = path + ": out of memory";
    }
    return nullptr;
}

}  // namespace mexhost
