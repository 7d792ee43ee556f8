// Text the tool writes: whole UTF-8 sequences of names that JSON and XML must carry.
#ifndef BRELLIS_TOOL_TEXT_LINES_H
#define BRELLIS_TOOL_TEXT_LINES_H

#include <cstddef>
#include <string>

namespace brellis_tool {

// Length of the well-formed UTF-8 sequence starting at s[k], or 0 if the bytes there are not one.
// File names come from the system and need not be UTF-8, while JSON and XML text must be.
size_t utf8_sequence_length(const std::string& s, size_t k);

}  // namespace brellis_tool

#endif
