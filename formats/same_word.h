// Banner words compared as every reader compares them: the file's word in any case.
#ifndef BRELLIS_FORMATS_SAME_WORD_H
#define BRELLIS_FORMATS_SAME_WORD_H

#include <cctype>
#include <cstddef>
#include <string_view>

namespace brellis_formats {

// Whether word is lower_case (given in lower case) with its letters in any case.
inline bool same_word(std::string_view word, std::string_view lower_case) {
    if (word.size() != lower_case.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(word[k])) != lower_case[k]) return false;
    return true;
}

}  // namespace brellis_formats

#endif
