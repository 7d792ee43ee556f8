// Reading whole files, splitting them into lines and words, and strict parsing of numbers.
#include "text_lines.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "formats/numbers.h"
#include "tool_error.h"

namespace brellis_tool {

bool LineReader::next(std::string_view& line) {
    if (offset_ >= text_.size()) return false;
    size_t end = text_.find('\n', offset_);
    const size_t stop = end == std::string_view::npos ? text_.size() : end;
    line = text_.substr(offset_, stop - offset_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    offset_ = end == std::string_view::npos ? text_.size() : end + 1;
    number_ += 1;
    return true;
}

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

std::string read_whole_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) file_error(path, 0, std::string("cannot open: ") + std::strerror(errno));
    // As the matrix readers do: a device may never end, and a directory reads as nothing.
    struct stat status;
    if (::fstat(fileno(f), &status) == 0 && (S_ISDIR(status.st_mode) || S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))) {
        std::fclose(f);
        file_error(path, 0, S_ISDIR(status.st_mode) ? "is a directory" : "is a device, not a file");
    }
    std::string text;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(f) != 0;
    const int error = errno;
    std::fclose(f);
    if (failed) file_error(path, 0, std::string("cannot read: ") + std::strerror(error));
    return text;
}

}  // namespace brellis_tool
