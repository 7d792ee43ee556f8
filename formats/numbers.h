// Strict parsers for the numbers of matrix files: the whole word must be the number.
#ifndef BRELLIS_FORMATS_NUMBERS_H
#define BRELLIS_FORMATS_NUMBERS_H

#include <string_view>

namespace brellis_formats {

enum class Parsed { ok, malformed, overflow };

// An optional sign and decimal digits, within the range of long long.
Parsed parse_integer(std::string_view word, long long& value);

// Any notation the C library's strtod accepts (decimal, hexadecimal, inf, nan), correctly rounded.
// overflow: the number is finite but beyond the doubles (value is then +-HUGE_VAL); a number below
// the smallest subnormal is the nearest double and ok.
Parsed parse_real(std::string_view word, double& value);

// The plainest form of an entry line: optional white space, two unsigned decimal integers of at most
// 18 digits each, white space after each, and the rest of the line, trimmed of white space on both sides
// (the value words, possibly empty). False for any other line, which a reader then reads word by word.
bool plain_index_pair(std::string_view line, long long& first, long long& second, std::string_view& rest);

// The C locale's white space, without the locale lookup of isspace.
inline bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace brellis_formats

#endif
