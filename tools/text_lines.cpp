// Whole UTF-8 sequences in names the tool writes out.
#include "text_lines.h"

namespace brellis_tool {

// Decodes one UTF-8 sequence to check it, taking the length and smallest permitted code from the
// lead byte; 0 also covers a sequence cut off by the end of the string.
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
    // Rejects overlong forms, such as E0 80 80 decoding to 0, below 0x800, and surrogate codes.
    if (code < min_code || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace brellis_tool
