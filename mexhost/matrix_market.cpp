// Matrix Market files into host arrays: the shared parser's entries sorted and summed into a sparse
// array, or its values into a full one, with the runtime's messages.
#include "mexhost/matrix_market.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "formats/entry_arrays.h"
#include "formats/matrix_market.h"
#include "formats/memory_budget.h"
#include "formats/numbers.h"
#include "formats/quote.h"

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

void* host_allocate(std::size_t count, std::size_t size) {
    if (count == 0) count = 1;
    return count > SIZE_MAX / size ? nullptr : mxMalloc(count * size);
}
void* host_resize(void* block, std::size_t count, std::size_t size) {
    if (count == 0) count = 1;
    return count > SIZE_MAX / size ? nullptr : mxRealloc(block, count * size);
}
void host_release(void* block) {
    if (block) mxFree(block);
}
// The entries are read straight into runtime blocks, which then become the sparse array's own.
const bf::Allocator host_allocator = {host_allocate, host_resize, host_release};

void check_header(const bf::Banner& banner) {
    if (banner.count == 0 || banner.words[0] != "%%MatrixMarket") throw Malformed{1, "missing %%MatrixMarket header"};
    if (banner.count != 5) throw Malformed{1, "header needs object, format, field and symmetry"};
    auto named = [&](std::size_t k) { return "'" + bf::quote(banner.words[k]) + "'"; };
    std::string object(banner.words[1]);
    std::transform(object.begin(), object.end(), object.begin(), [](unsigned char c) { return std::tolower(c); });
    if (object != "matrix") throw Malformed{1, "unsupported object " + named(1)};
    if (banner.format == Format::unknown) throw Malformed{1, "unknown format " + named(2)};
    if (banner.field == Field::unknown) throw Malformed{1, "unknown field " + named(3)};
    if (banner.symmetry == Symmetry::unknown) throw Malformed{1, "unknown symmetry " + named(4)};
    if (banner.field == Field::pattern && (banner.format == Format::array || banner.symmetry == Symmetry::skew ||
                                           banner.symmetry == Symmetry::hermitian))
        throw Malformed{1, "pattern field with " + bf::quote(banner.words[2]) + " " + bf::quote(banner.words[4])};
    if (banner.symmetry == Symmetry::hermitian && banner.field != Field::complex)
        throw Malformed{1, "hermitian needs the complex field"};
}

long long size_integer(std::string_view word, long line, const char* what) {
    long long value;
    const bf::Parsed parsed = bf::parse_integer(word, value);
    if (parsed == bf::Parsed::overflow) throw Malformed{line, std::string(what) + " out of range"};
    if (parsed != bf::Parsed::ok) throw Malformed{line, std::string(what) + " is not an integer"};
    return value;
}

std::string message_of(const bf::FormatError& error, bool array) {
    switch (error.fault) {
        case Fault::empty_file: return "empty file";
        case Fault::missing_size_line: return "missing size line";
        case Fault::line_too_long: return "line longer than " + std::to_string(error.number) + " bytes";
        case Fault::missing_column_index: return "missing column index";
        case Fault::missing_value: return "missing value";
        case Fault::trailing_text: return "trailing text after the entry";
        case Fault::row_not_integer: return error.overflow ? "row index out of range" : "row index is not an integer";
        case Fault::column_not_integer: return error.overflow ? "column index out of range" : "column index is not an integer";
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
                         : "file ends after " + std::to_string(error.number) + " of " + std::to_string(error.other) + " entries";
        case Fault::more_than_declared:
            return array ? "more values than the size line declares" : "more entries than the size line declares";
        case Fault::too_large: return bf::too_large_message(error);
        case Fault::cannot_read: return std::string("cannot read: ") + std::strerror(error.error_number);
        case Fault::cannot_open: return std::string("cannot open: ") + std::strerror(error.error_number);
        case Fault::is_directory: return "is a directory";
        case Fault::is_device: return "is a device, not a file";
    }
    return "unreadable";
}

// ---- coordinate files ----

// Within each column (already in reading order) rows are sorted, stably, and repeated rows summed in
// reading order; the kept entries are packed to the front. Returns the entry count.
int sort_and_sum_columns(int* colptr, int n, int* rows, double* re, double* im) {
    std::vector<int> order;
    std::vector<int> sorted_rows;
    std::vector<double> sorted_re, sorted_im;
    int kept = 0;
    for (int j = 0; j < n; ++j) {
        const int first = colptr[j], last = colptr[j + 1];
        bool ascending = true;
        for (int p = first + 1; p < last && ascending; ++p) ascending = rows[p - 1] < rows[p];
        if (!ascending && last - first <= 16) {
            // Short columns: a stable insertion sort in place, with no index array.
            for (int p = first + 1; p < last; ++p) {
                const int row = rows[p];
                const double x = re ? re[p] : 0, y = im ? im[p] : 0;
                int q = p;
                for (; q > first && rows[q - 1] > row; --q) {
                    rows[q] = rows[q - 1];
                    if (re) re[q] = re[q - 1];
                    if (im) im[q] = im[q - 1];
                }
                rows[q] = row;
                if (re) re[q] = x;
                if (im) im[q] = y;
            }
        } else if (!ascending) {
            order.resize(static_cast<std::size_t>(last - first));
            for (int p = first; p < last; ++p) order[p - first] = p;
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return rows[a] < rows[b]; });
            sorted_rows.resize(order.size());
            sorted_re.resize(re ? order.size() : 0);
            sorted_im.resize(im ? order.size() : 0);
            for (std::size_t k = 0; k < order.size(); ++k) {
                sorted_rows[k] = rows[order[k]];
                if (re) sorted_re[k] = re[order[k]];
                if (im) sorted_im[k] = im[order[k]];
            }
            std::copy(sorted_rows.begin(), sorted_rows.end(), rows + first);
            if (re) std::copy(sorted_re.begin(), sorted_re.end(), re + first);
            if (im) std::copy(sorted_im.begin(), sorted_im.end(), im + first);
        }
        colptr[j] = kept;
        for (int p = first; p < last; ++p) {
            if (kept > colptr[j] && rows[kept - 1] == rows[p]) {
                if (re) re[kept - 1] += re[p];
                if (im) im[kept - 1] += im[p];
                continue;
            }
            rows[kept] = rows[p];
            if (re) re[kept] = re[p];
            if (im) im[kept] = im[p];
            kept += 1;
        }
    }
    colptr[n] = kept;
    return kept;
}

template <class T>
T* trimmed(T* block, int count) {
    void* smaller = host_resize(block, static_cast<std::size_t>(count), sizeof(T));
    return smaller ? static_cast<T*>(smaller) : block;
}

mxArray* read_coordinate(bf::MatrixMarketParser& parser, const bf::Layout& layout, std::uint64_t memory_limit) {
    const long line = parser.line_number();
    const int m = static_cast<int>(layout.rows), n = static_cast<int>(layout.cols);
    const bool pattern = layout.field == Field::pattern, complex = layout.field == Field::complex;
    const std::uint64_t capacity = static_cast<std::uint64_t>(layout.entries) * (layout.symmetry == Symmetry::general ? 1 : 2);
    const std::uint64_t pointers = 4 * (static_cast<std::uint64_t>(n) + 1);
    bf::require_memory(line, "matrix of " + std::to_string(n) + " columns needs %s for its column pointers", pointers, memory_limit);
    const std::uint64_t per_entry = 8 + (pattern ? 1 : 8) + (complex ? 8 : 0);
    bf::require_memory(line, "matrix of " + std::to_string(layout.entries) + " entries needs %s",
                       pointers + capacity * per_entry, memory_limit);

    bf::EntryArrays entries(host_allocator, !pattern, complex);
    entries.reserve(static_cast<std::size_t>(capacity));
    parser.read_entries(layout, entries, nullptr);

    mxArray* array = pattern ? mxCreateSparseLogicalMatrix_700(m, n, 0) : mxCreateSparse_700(m, n, 0, complex ? mxCOMPLEX : mxREAL);
    if (!array) throw std::bad_alloc();
    int* colptr = mxGetJc_700(array);
    entries.order_by_column(colptr, n);
    const int count = sort_and_sum_columns(colptr, n, entries.rows(), entries.re(), entries.im());
    if (pattern) {
        // A logical array keeps one byte per entry, which the runtime allocates itself.
        mxArray* logical = mxCreateSparseLogicalMatrix_700(m, n, count);
        if (!logical) {
            mxDestroyArray(array);
            throw std::bad_alloc();
        }
        std::memcpy(mxGetJc_700(logical), colptr, (static_cast<std::size_t>(n) + 1) * sizeof(int));
        std::memcpy(mxGetIr_700(logical), entries.rows(), static_cast<std::size_t>(count) * sizeof(int));
        std::memset(mxGetData(logical), 1, static_cast<std::size_t>(count));
        mxDestroyArray(array);
        return logical;
    }
    // The blocks become the array's own, trimmed to the entries kept, in place of the one-entry blocks
    // it was created with.
    mxFree(mxGetIr_700(array));
    mxSetIr_700(array, trimmed(entries.release_rows(), count));
    mxFree(mxGetPr(array));
    mxSetPr(array, trimmed(entries.release_re(), count));
    if (complex) {
        mxFree(mxGetPi(array));
        mxSetPi(array, trimmed(entries.release_im(), count));
    }
    mxSetNzmax_700(array, count);
    return array;
}

// ---- array files ----

// Values column by column: every element, or the lower triangle (without the diagonal when skew).
mxArray* read_array(bf::MatrixMarketParser& parser, const bf::Layout& layout, bool as_single, std::uint64_t memory_limit) {
    const int m = static_cast<int>(layout.rows), n = static_cast<int>(layout.cols);
    const bool complex = layout.field == Field::complex;
    const std::uint64_t element = (as_single ? 4 : 8) * (complex ? 2 : 1);
    bf::require_memory(parser.line_number(), std::to_string(m) + "-by-" + std::to_string(n) + " array needs %s",
                       static_cast<std::uint64_t>(m) * static_cast<std::uint64_t>(n) * element, memory_limit);
    const mxComplexity complexity = complex ? mxCOMPLEX : mxREAL;
    mxArray* array = mxCreateNumericMatrix_700(m, n, as_single ? mxSINGLE_CLASS : mxDOUBLE_CLASS, complexity);
    if (!array) throw std::bad_alloc();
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
            const int first = layout.symmetry == Symmetry::general ? 0 : layout.symmetry == Symmetry::skew ? j + 1 : j;
            for (int i = first; i < m; ++i, ++read) {
                double re, im;
                parser.read_value(layout.field, read, re, im);
                store(i, j, re, im);
                if (layout.symmetry != Symmetry::general && i != j) {
                    const bool negated = layout.symmetry == Symmetry::skew;
                    store(j, i, negated ? -re : re, negated || layout.symmetry == Symmetry::hermitian ? -im : im);
                }
            }
        }
        parser.expect_end(read);
    } catch (...) {
        mxDestroyArray(array);
        throw;
    }
    return array;
}

mxArray* parse(bf::TextSource& source, bool as_single, std::uint64_t memory_limit, bool* array_file) {
    bf::MatrixMarketParser parser(source, bf::Dialect{});
    const bf::Banner banner = parser.read_banner();
    check_header(banner);
    const bf::Words size = parser.read_size_line();
    const long line = parser.line_number();
    const bool coordinate = banner.format == Format::coordinate;
    *array_file = !coordinate;
    if (size.count != (coordinate ? 3u : 2u))
        throw Malformed{line, coordinate ? "size line needs rows, columns and entries" : "size line needs rows and columns"};
    bf::Layout layout{banner.field, banner.symmetry, 0, 0, 0};
    layout.rows = size_integer(size.words[0], line, "row count");
    layout.cols = size_integer(size.words[1], line, "column count");
    // n+1 column pointers must be countable by an int.
    if (layout.rows < 0 || layout.rows >= INT_MAX || layout.cols < 0 || layout.cols >= INT_MAX)
        throw Malformed{line, "dimension out of range"};
    if (banner.symmetry != Symmetry::general && layout.rows != layout.cols)
        throw Malformed{line, "a symmetric matrix must be square"};
    if (!coordinate) return read_array(parser, layout, as_single, memory_limit);

    if (as_single) throw Malformed{1, "single: applies to array files only"};
    layout.entries = size_integer(size.words[2], line, "entry count");
    // Both triangles of a symmetric file are stored, so its count may double.
    const long long limit = banner.symmetry == Symmetry::general ? INT_MAX : INT_MAX / 2;
    if (layout.entries < 0) throw Malformed{line, "entry count out of range"};
    if (layout.entries > limit)
        throw Malformed{line, "entry count " + std::to_string(layout.entries) + " exceeds the 32-bit limit of " +
                                  std::to_string(INT_MAX) +
                                  (limit == INT_MAX ? "" : " once both triangles are stored")};
    return read_coordinate(parser, layout, memory_limit);
}

mxArray* read(bf::TextSource& source, const std::string& name, bool as_single, std::uint64_t memory_limit,
              std::string* error) {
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
    } catch (const std::exception&) {
    }
    *error = name + ": out of memory";
    return nullptr;
}

}  // namespace

mxArray* parse_matrix_market(const std::string& text, const std::string& name, bool as_single, std::string* error,
                             std::uint64_t memory_limit) {
    bf::TextSource source{std::string_view(text)};
    return read(source, name, as_single, memory_limit, error);
}

mxArray* read_matrix_market(const std::string& path, bool as_single, std::string* error, std::uint64_t memory_limit) {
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
