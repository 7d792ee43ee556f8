// File bytes made safe to show in a message: bounded in length, control and other bytes escaped.
#ifndef BRELLIS_FORMATS_QUOTE_H
#define BRELLIS_FORMATS_QUOTE_H

#include <string>
#include <string_view>

namespace brellis_formats {

// At most this many bytes of a word are shown; a longer one ends in "...".
constexpr std::size_t quoted_length = 40;

// The word as a message may show it: printable ASCII kept, every other byte as \xNN, a backslash
// doubled, and cut to quoted_length bytes of the original with "..." after it.
std::string quote(std::string_view word);

}  // namespace brellis_formats

#endif
