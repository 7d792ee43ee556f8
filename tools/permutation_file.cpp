// Reading a permutation, one 0-based index per line, and checking that it is one.
#include "permutation_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tool_error.h"

namespace brellis_tool {

namespace {

// The index a line holds, or -1 when it holds no whole number within 0 .. n-1; blank is -2.
long long index_on(const std::string& line, bl_index n) {
    size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos) return -2;
    size_t b = line.find_last_not_of(" \t\r") + 1;
    long long value = 0;
    for (size_t i = a; i < b; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        value = value * 10 + (line[i] - '0');
        if (value >= n) return -1;
    }
    return value;
}

}  // namespace

std::vector<bl_index> read_permutation_file(const std::string& path, bl_index n) {
    std::ifstream in(path);
    if (!in) file_error(path, 0, std::string("cannot open: ") + std::strerror(errno));
    std::vector<bl_index> p;
    std::vector<bool> seen(static_cast<size_t>(n), false);
    std::string line;
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        const long long i = index_on(line, n);
        if (i == -2) continue;
        if (i < 0) file_error(path, number, "'" + line + "' is not an index from 0 to " + std::to_string(n - 1));
        if (static_cast<bl_index>(p.size()) == n)
            file_error(path, number,
                       "more than " + std::to_string(n) + " indices for a matrix of " + std::to_string(n) + " columns");
        if (seen[i]) file_error(path, number, "index " + std::to_string(i) + " appears a second time");
        seen[i] = true;
        p.push_back(static_cast<bl_index>(i));
    }
    if (in.bad()) file_error(path, 0, std::string("cannot read: ") + std::strerror(errno));
    if (static_cast<bl_index>(p.size()) != n)
        file_error(path, 0,
                   "holds " + std::to_string(p.size()) + " indices; the matrix has " + std::to_string(n) + " columns");
    return p;
}

}  // namespace brellis_tool
