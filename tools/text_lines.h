// Line-by-line and word-by-word reading of a text held in memory, with the strict number parsers
// the file readers share.
#ifndef BRELLIS_TOOL_TEXT_LINES_H
#define BRELLIS_TOOL_TEXT_LINES_H

#include <string>
#include <string_view>
#include <vector>

namespace brellis_tool {

class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}
    // The next line without its line break (a trailing carriage return is dropped too).
    bool next(std::string_view& line);
    long number() const { return number_; }  // 1-based number of the line last returned
    size_t offset() const { return offset_; }  // bytes consumed so far

private:
    std::string_view text_;
    size_t offset_ = 0;
    long number_ = 0;
};

bool is_blank(std::string_view line);
std::vector<std::string_view> split_words(std::string_view line);

// The whole word must be a finite or non-finite floating-point number ("1e-3", "-inf", "0x1p4").
bool parse_real(std::string_view word, double& x);
// The whole word must be an optional sign followed by decimal digits, within a long long.
bool parse_whole_number(std::string_view word, long long& x);

// Length of the well-formed UTF-8 sequence starting at s[k], or 0 if the bytes there are not one.
// File names come from the system and need not be UTF-8, while JSON and XML text must be.
size_t utf8_sequence_length(const std::string& s, size_t k);

// The whole contents of a file; a file error naming the path if it cannot be read.
std::string read_whole_file(const std::string& path);

}  // namespace brellis_tool

#endif
