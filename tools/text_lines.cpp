// Splitting lines into words, and strict parsing of numbers.
#include "text_lines.h"

#include <cctype>

#include "formats/numbers.h"

namespace brellis_tool {

bool is_blank(std::string_view line) {
    for (char c : line)
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    return true;
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && std::isspace(static_cast<unsigned char>(line[k]))) ++k;
        const size_t start = k;
        while (k < line.size() && !std::isspace(static_cast<unsigned char>(line[k]))) ++k;
        if (k > start) words.push_back(line.substr(start, k - start));
    }
    return words;
}

bool parse_real(std::string_view word, double& x) {
    return word.size() <= 400 && brellis_formats::parse_real(word, x) != brellis_formats::Parsed::malformed;
}

bool parse_whole_number(std::string_view word, long long& x) {
    return brellis_formats::parse_integer(word, x) == brellis_formats::Parsed::ok;
}

size_t utf8_sequence_length(const std::string& s, size_t k) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(k);
    size_t length = 0;
    unsigned min_code = 0;
    unsigned code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F, min_code = 0x80;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F, min_code = 0x800;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07, min_code = 0x10000;
    else return 0;
    if (k + length > s.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(k + i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(k + i) & 0x3F);
    }
    if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace brellis_tool
