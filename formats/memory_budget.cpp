// Memory limits: the default, the user's way of writing one, and the refusal of a file that needs more.
#include "formats/memory_budget.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>

namespace brellis_formats {

// Works out how much memory a read may use and refuses one that needs more. The limit is half the
// physical memory, or 4 GiB when the system does not report it, or a size parsed from user text.
// coordinate_reading_bytes estimates the need from the declared sizes, require_memory compares the
// two and throws too_large, and too_large_message later turns that fault's fields into text.
std::uint64_t default_memory_limit() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return std::uint64_t{1} << 32;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 2;
}

// Returns false for text it cannot take and leaves bytes untouched then. "1.5GiB" becomes 1.5 with
// unit GI, hence 1.5 * 1024^3 = 1610612736.
bool parse_memory_size(std::string_view text, std::uint64_t& bytes) {
    std::size_t k = 0;
    double value = 0;
    bool digits = false;
    for (; k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k, digits = true)
        value = value * 10 + (text[k] - '0');
    if (k < text.size() && text[k] == '.') {
        double scale = 0.1;
        for (++k; k < text.size() && std::isdigit(static_cast<unsigned char>(text[k])); ++k, digits = true, scale /= 10)
            value += (text[k] - '0') * scale;
    }
    // One digit on either side of the point is enough, so ".5G" and "5." pass while "." and "GB"
    // do not.
    if (!digits) return false;
    std::string unit;
    for (; k < text.size(); ++k) unit += static_cast<char>(std::toupper(static_cast<unsigned char>(text[k])));
    // Dropping the B makes "GB" equal to "G", and a lone "B" equal to no unit.
    if (!unit.empty() && unit.back() == 'B') unit.pop_back();
    double factor = 1;
    static const char units[] = "KMGT";
    if (!unit.empty()) {
        const bool binary = unit.size() == 2 && unit[1] == 'I';
        if (unit.size() != 1 && !binary) return false;
        double step = binary ? 1024 : 1000;
        std::size_t power = 0;
        while (power < 4 && units[power] != unit[0]) ++power;
        if (power == 4) return false;
        // Runs power + 1 times, so K multiplies by the step once and T four times.
        for (std::size_t p = 0; p <= power; ++p) factor *= step;
    }
    const double total = std::floor(value * factor);
    // The bound lies just below 2^64, about 1.8447e19, so the conversion to an integer stays
    // defined. An infinite value from a very long digit string is caught too.
    if (total >= 1.8e19) return false;
    bytes = static_cast<std::uint64_t>(total);
    return true;
}

std::string format_bytes(std::uint64_t bytes) {
    static const char* const units[] = {"bytes", "kB", "MB", "GB", "TB", "PB", "EB"};
    double amount = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (amount >= 1000 && unit + 1 < sizeof units / sizeof units[0]) amount /= 1000, ++unit;
    char text[48];
    if (unit == 0) std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    else std::snprintf(text, sizeof text, "%.1f %s", amount, units[unit]);
    return text;
}

// With 4-byte ints, m = n = 1000, capacity 5000 and 8-byte values, pointers is 4004 and all is
// 4004 + 4000 + 16 * 5000 = 88004.
ReadingBytes coordinate_reading_bytes(long long m, long long n, long long capacity, unsigned value_bytes) {
    const std::uint64_t index = sizeof(int);
    const std::uint64_t pointers = index * (static_cast<std::uint64_t>(n) + 1);
    const std::uint64_t per_entry = 2 * index + value_bytes;
    return {pointers,
            pointers + index * static_cast<std::uint64_t>(m) + per_entry * static_cast<std::uint64_t>(capacity)};
}

// A need equal to the limit passes.
void require_memory(long line, const std::string& what, std::uint64_t bytes, std::uint64_t limit) {
    if (bytes <= limit) return;
    FormatError error{Fault::too_large, line};
    error.word = what;
    // The fault's fields are signed, so larger amounts are capped instead of turning negative.
    error.number = static_cast<long long>(bytes > LLONG_MAX ? LLONG_MAX : bytes);
    error.other = static_cast<long long>(limit > LLONG_MAX ? LLONG_MAX : limit);
    throw error;
}

std::string too_large_message(const FormatError& error) {
    std::string text = error.word;
    std::string amount = format_bytes(static_cast<std::uint64_t>(error.number));
    std::string limit = format_bytes(static_cast<std::uint64_t>(error.other));
    // Amounts that round alike would read as no excess at all.
    if (amount == limit) {
        // 8040000000 and 8000000000 both read "8.0 GB", so exact byte counts are shown instead.
        amount = std::to_string(error.number) + " bytes";
        limit = std::to_string(error.other) + " bytes";
    }
    // A plain text replacement of the first %s only; other percent signs in the text are kept as
    // they are.
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, amount);
    return text + ", more than the memory limit of " + limit + " (raise it with --max-memory)";
}

}  // namespace brellis_formats
