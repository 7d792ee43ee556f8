// The memory a file's declared sizes will need, checked against a limit before anything is allocated.
#ifndef BRELLIS_FORMATS_MEMORY_BUDGET_H
#define BRELLIS_FORMATS_MEMORY_BUDGET_H

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/format_error.h"

namespace brellis_formats {

// Half of the machine's physical memory: the limit when none is given.
std::uint64_t default_memory_limit();

// A byte count as a user writes it: digits, optionally a fraction, and an optional unit K, M, G or T
// (powers of 1000) or KiB, MiB, GiB, TiB (powers of 1024), with or without a final B.
bool parse_memory_size(std::string_view text, std::uint64_t& bytes);

// "8.0 GB": the count in decimal units with one decimal.
std::string format_bytes(std::uint64_t bytes);

// What reading an m-by-n coordinate file into room for `capacity` entries takes: the column pointers
// alone, and all of it with the row workspace of summing duplicates and, for each entry, its row and
// column indices and value_bytes for its values.
struct ReadingBytes {
    std::uint64_t pointers;
    std::uint64_t all;
};
ReadingBytes coordinate_reading_bytes(long long m, long long n, long long capacity, unsigned value_bytes);

// Raises too_large when bytes exceeds limit; what says what needs them ("matrix of 2000000000 columns
// needs %s for its column pointers" with the amount in place of %s).
void require_memory(long line, const std::string& what, std::uint64_t bytes, std::uint64_t limit);

// The message of a too_large fault, ending in how to raise the limit.
std::string too_large_message(const FormatError& error);

}  // namespace brellis_formats

#endif
