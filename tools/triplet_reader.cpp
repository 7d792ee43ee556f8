// The triplet text format: the text is checked here so faults can be named by line, then the
// library's loader reads the well-formed part.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "matrix_file.h"
#include "text_lines.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

struct Word {
    std::string_view text;
    long line;
    size_t end;  // offset just past the word
};

// Words separated by any white space, as the loader's formatted input separates numbers.
class WordReader {
public:
    explicit WordReader(std::string_view text) : text_(text) {}
    bool next(Word& word) {
        while (offset_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[offset_]))) {
            if (text_[offset_] == '\n') line_ += 1;
            offset_ += 1;
        }
        if (offset_ >= text_.size()) return false;
        const size_t start = offset_;
        while (offset_ < text_.size() && !std::isspace(static_cast<unsigned char>(text_[offset_]))) offset_ += 1;
        word = {text_.substr(start, offset_ - start), line_, offset_};
        return true;
    }
    size_t offset() const { return offset_; }

private:
    std::string_view text_;
    size_t offset_ = 0;
    long line_ = 1;
};

// The loader truncates an index toward zero and refuses one that no matrix dimension can reach.
void check_index(const std::string& path, const Word& word, double x, const char* what, bool& warned_fraction) {
    if (!std::isfinite(x)) file_error(path, word.line, std::string(what) + " index '" + std::string(word.text) + "' is not finite");
    if (x <= -1.0) file_error(path, word.line, std::string(what) + " index " + std::string(word.text) + " is negative");
    if (x >= static_cast<double>(BL_INDEX_MAX)) file_error(path, word.line, std::string(what) + " index " + std::string(word.text) + " is too large");
    if (x != std::trunc(x) && !warned_fraction) {
        warned_fraction = true;
        warn(path + ":" + std::to_string(word.line) + ": " + what + " index " + std::string(word.text) +
             " is not a whole number; it is truncated to " + std::to_string(static_cast<long long>(x)));
    }
}

}  // namespace

Matrix read_triplet_text(const std::string& path, std::string_view text, Progress& progress) {
    WordReader words(text);
    size_t prefix = 0;  // bytes up to the end of the last whole, valid entry
    long long entries = 0;
    bool warned_fraction = false;
    for (;;) {
        Word fields[3];
        double numbers[3];
        int got = 0;
        bool end_of_text = false;
        bool not_a_number = false;
        while (got < 3) {
            if (!words.next(fields[got])) {
                end_of_text = true;
                break;
            }
            if (!parse_real(fields[got].text, numbers[got])) {
                not_a_number = true;
                break;
            }
            got += 1;
        }
        if (got == 3) {
            check_index(path, fields[0], numbers[0], "row", warned_fraction);
            check_index(path, fields[1], numbers[1], "column", warned_fraction);
            if (!std::isfinite(numbers[2]))
                file_error(path, fields[2].line, "value '" + std::string(fields[2].text) + "' is not finite");
            if (entries == BL_INDEX_MAX) file_error(path, fields[2].line, "too many entries for 32-bit indices");
            entries += 1;
            prefix = fields[2].end;
            if ((entries & 0xFFFF) == 0) progress.fraction(static_cast<double>(prefix) / static_cast<double>(text.size()));
            continue;
        }
        if (end_of_text && got == 0) break;
        if (not_a_number) {
            const Word& at = fields[got];
            // Text that holds no entry at all is not a matrix file; after entries it ends the input,
            // as the loader's formatted input would stop there.
            if (entries == 0)
                file_error(path, at.line, "'" + std::string(at.text) + "' is not a number: neither a Matrix Market "
                                          "header nor a triplet entry 'ROW COLUMN VALUE'");
            warn(path + ":" + std::to_string(at.line) + ": '" + std::string(at.text) +
                 "' is not a number; reading stopped there after " + std::to_string(entries) + " entries");
        } else {
            if (entries == 0)
                file_error(path, fields[0].line, "truncated: an entry needs 3 numbers, the file ends after " +
                                                     std::to_string(got));
            warn(path + ":" + std::to_string(fields[0].line) + ": incomplete entry at the end of the file (" +
                 std::to_string(got) + " of 3 numbers) ignored");
        }
        break;
    }

    // The loader reads from a stream; giving it only the checked prefix makes it read exactly the
    // entries accepted above. An empty stream needs one byte to exist.
    static const char empty_text[] = " ";
    FILE* stream = prefix > 0 ? fmemopen(const_cast<char*>(text.data()), prefix, "r")
                              : fmemopen(const_cast<char*>(empty_text), 1, "r");
    if (!stream) computation_error(path + ": cannot open an in-memory stream for the loader");
    Matrix T(bl_triplet_load(stream));
    std::fclose(stream);
    if (!T) computation_error(path + ": out of memory while reading the matrix");
    return T;
}

}  // namespace brellis_tool
