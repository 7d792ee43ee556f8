// Splitting lines into words, and the strict number parsers of the tool's file readers.
#ifndef BRELLIS_TOOL_TEXT_LINES_H
#define BRELLIS_TOOL_TEXT_LINES_H

#include <string>
#include <string_view>
#include <vector>

namespace brellis_tool {

bool is_blank(std::string_view line);
std::vector<std::string_view> split_words(std::string_view line);

// The whole word must be a finite or non-finite floating-point number ("1e-3", "-inf", "0x1p4").
bool parse_real(std::string_view word, double& x);
// The whole word must be an optional sign followed by decimal digits, within a long long.
bool parse_whole_number(std::string_view word, long long& x);

// Length of the well-formed UTF-8 sequence starting at s[k], or 0 if the bytes there are not one.
// File names come from the system and need not be UTF-8, while JSON and XML text must be.
size_t utf8_sequence_length(const std::string& s, size_t k);

}  // namespace brellis_tool

#endif
