// Bounded, escaped quoting of file bytes for messages.
#include "formats/quote.h"

namespace brellis_formats {

// Builds the text for a message from at most quoted_length bytes, each giving one, two or four
// characters, so escapes may outgrow the space reserved at first.
std::string quote(std::string_view word) {
    static const char digits[] = "0123456789abcdef";
    const std::size_t shown = word.size() < quoted_length ? word.size() : quoted_length;
    std::string text;
    text.reserve(shown + 8);
    for (std::size_t k = 0; k < shown; ++k) {
        const unsigned char c = static_cast<unsigned char>(word[k]);
        if (c == '\\') {
            text += "\\\\";
        } else if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            // The high half comes first: byte 0x1b gives 1, then b.
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    if (shown < word.size()) text += "...";
    return text;
}

}  // namespace brellis_formats
