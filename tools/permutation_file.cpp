// Reading a permutation, one 0-based index per line, and checking that it is one.
#include "permutation_file.h"

#include "formats/format_error.h"
#include "formats/quote.h"
#include "formats/text_source.h"
#include "matrix_file.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

// The index a line holds, or -1 when it holds no whole number within 0 .. n-1; blank is -2.
long long index_on(std::string_view line, bl_index n) {
    const size_t a = line.find_first_not_of(" \t");
    if (a == std::string_view::npos) return -2;
    const size_t b = line.find_last_not_of(" \t") + 1;
    long long value = 0;
    for (size_t i = a; i < b; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        value = value * 10 + (line[i] - '0');
        if (value >= n) return -1;
    }
    return value;
}

}  // namespace

// Read through the matrix files' source, so that a device is refused and no line grows without bound.
std::vector<bl_index> read_permutation_file(const std::string& path, bl_index n) {
    std::vector<bl_index> p;
    std::vector<bool> seen(static_cast<size_t>(n), false);
    try {
        brellis_formats::TextSource lines(path);
        std::string_view line;
        while (lines.next_line(line)) {
            const long number = lines.line_number();
            const long long i = index_on(line, n);
            if (i == -2) continue;
            if (i < 0)
                file_error(path, number,
                           "'" + brellis_formats::quote(line) + "' is not an index from 0 to " + std::to_string(n - 1));
            if (static_cast<bl_index>(p.size()) == n)
                file_error(
                    path, number,
                    "more than " + std::to_string(n) + " indices for a matrix of " + std::to_string(n) + " columns");
            if (seen[i]) file_error(path, number, "index " + std::to_string(i) + " appears a second time");
            seen[i] = true;
            p.push_back(static_cast<bl_index>(i));
        }
    } catch (const brellis_formats::FormatError& error) {
        source_error(path, error);
    }
    if (static_cast<bl_index>(p.size()) != n)
        file_error(path, 0,
                   "holds " + std::to_string(p.size()) + " indices; the matrix has " + std::to_string(n) + " columns");
    return p;
}

}  // namespace brellis_tool
