// Integer and real parsing: a fast path for plain decimal text, strtod for everything else.
#include "formats/numbers.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace brellis_formats {

Parsed parse_integer(std::string_view word, long long& value) {
    std::size_t k = 0;
    bool negative = false;
    if (k < word.size() && (word[k] == '+' || word[k] == '-')) negative = word[k++] == '-';
    if (k == word.size()) return Parsed::malformed;
    unsigned long long magnitude = 0;
    bool overflow = false;
    const unsigned long long limit = negative ? 0ull - static_cast<unsigned long long>(LLONG_MIN) : LLONG_MAX;
    for (; k < word.size(); ++k) {
        const unsigned digit = static_cast<unsigned char>(word[k]) - static_cast<unsigned>('0');
        if (digit > 9) return Parsed::malformed;
        if (magnitude > (limit - digit) / 10) overflow = true;
        else magnitude = magnitude * 10 + digit;
    }
    if (overflow) return Parsed::overflow;
    value = negative ? static_cast<long long>(0ull - magnitude) : static_cast<long long>(magnitude);
    return Parsed::ok;
}

namespace {

// The count of leading decimal digits among the 8 bytes of chunk (first byte lowest), found all at once:
// a byte is a digit when its high half is 3 and adding 6 keeps it so. A carry out of a byte can only
// come from a byte that is no digit, so it never hides the first one that is not.
int leading_digits(std::uint64_t chunk) {
    constexpr std::uint64_t high = 0xF0F0F0F0F0F0F0F0, threes = 0x3030303030303030, sixes = 0x0606060606060606;
    const std::uint64_t off = ((chunk & high) ^ threes) | (((chunk + sixes) & high) ^ threes);
    return off == 0 ? 8 : __builtin_ctzll(off) / 8;
}

// The value of 8 digit characters, the first in the lowest byte, by three multiplications.
std::uint32_t eight_digits(std::uint64_t chunk) {
    chunk = ((chunk & 0x0F0F0F0F0F0F0F0F) * 2561) >> 8;
    chunk = ((chunk & 0x00FF00FF00FF00FF) * 6553601) >> 16;
    return static_cast<std::uint32_t>(((chunk & 0x0000FFFF0000FFFF) * 42949672960001) >> 32);
}

bool plain_unsigned(const char*& p, const char* end, long long& value) {
    // Indices of up to 7 digits followed by white space are the common case: read them in one word.
    if (end - p >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        const int length = leading_digits(chunk);
        if (length > 0 && length < 8) {
            if (!is_space(p[length])) return false;
            const int unused = 8 - length;
            chunk = (chunk << (8 * unused)) | (0x3030303030303030ull >> (8 * length));
            value = eight_digits(chunk);
            p += length;
            return true;
        }
        if (length == 0) return false;
    }
    const char* start = p;
    long long x = 0;
    while (p < end && p - start < 18 && static_cast<unsigned>(*p - '0') <= 9) x = x * 10 + (*p++ - '0');
    if (p == start || p == end || !is_space(*p)) return false;
    value = x;
    return true;
}

const char* skip_space(const char* p, const char* end) {
    while (p < end && is_space(*p)) ++p;
    return p;
}

}  // namespace

bool plain_index_pair(std::string_view line, long long& first, long long& second, std::string_view& rest) {
    const char* end = line.data() + line.size();
    const char* p = skip_space(line.data(), end);
    if (!plain_unsigned(p, end, first)) return false;
    p = skip_space(p, end);
    if (!plain_unsigned(p, end, second)) return false;
    p = skip_space(p, end);
    while (end > p && is_space(end[-1])) --end;
    rest = std::string_view(p, static_cast<std::size_t>(end - p));
    return true;
}

namespace {

// strtod needs a terminated copy; words of matrix files are short, so the copy rarely leaves the stack.
Parsed parse_with_strtod(std::string_view word, double& value) {
    char small[128];
    std::string large;
    const char* text = small;
    if (word.size() < sizeof small) {
        std::memcpy(small, word.data(), word.size());
        small[word.size()] = '\0';
    } else {
        large.assign(word);
        text = large.c_str();
    }
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    if (word.empty() || end != text + word.size()) return Parsed::malformed;
    if (errno == ERANGE && (value == HUGE_VAL || value == -HUGE_VAL)) return Parsed::overflow;
    return Parsed::ok;
}

}  // namespace

Parsed parse_real(std::string_view word, double& value) {
    // Up to 15 digits are an integer that a double holds exactly, as strtod would give it.
    if (!word.empty() && word.size() <= 15) {
        std::uint64_t whole = 0;
        std::size_t k = 0;
        while (k < word.size() && static_cast<unsigned>(word[k] - '0') <= 9)
            whole = whole * 10 + static_cast<unsigned>(word[k++] - '0');
        if (k == word.size()) {
            value = static_cast<double>(whole);
            return Parsed::ok;
        }
    }
    // from_chars rounds exactly as strtod does; it takes no '+' and no hexadecimal, and reports range
    // errors differently, so any word it does not take whole goes to strtod.
    const char* first = word.data();
    const char* last = first + word.size();
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-' && first[1] != '+') ++first;
    double x;
    const auto [end, status] = std::from_chars(first, last, x, std::chars_format::general);
    if (status == std::errc() && end == last && first != last) {
        value = x;
        return Parsed::ok;
    }
    return parse_with_strtod(word, value);
}

}  // namespace brellis_formats
