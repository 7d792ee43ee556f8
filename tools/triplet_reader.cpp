// The triplet text format: words read as they come, each fault named by its line, the entries kept as
// the library's loader would keep them (it stops quietly where this reader warns).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/numbers.h"
#include "formats/quote.h"
#include "matrix_file.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

namespace bf = brellis_formats;

// A word's first bytes, kept for a message past the next word, which may overwrite the source's view.
struct Word {
    char bytes[bf::quoted_length + 1];
    std::size_t size = 0;
    long line = 0;

    void keep(std::string_view word) {
        size = word.size() < sizeof bytes ? word.size() : sizeof bytes;
        std::memcpy(bytes, word.data(), size);
    }
    std::string text() const { return bf::quote(std::string_view(bytes, size)); }
};

// A number as the loader's formatted input reads one (one beyond the doubles reads as an infinity);
// the same 400-byte bound as Matrix Market values.
bool read_number(std::string_view word, double& x) {
    return word.size() <= 400 && bf::parse_real(word, x) != bf::Parsed::malformed;
}

// The loader truncates an index toward zero and refuses one that no matrix dimension can reach.
void check_index(const std::string& path, const Word& word, double x, const char* what, bool& warned_fraction) {
    if (!std::isfinite(x))
        file_error(path, word.line, std::string(what) + " index '" + word.text() + "' is not finite");
    if (x <= -1.0) file_error(path, word.line, std::string(what) + " index " + word.text() + " is negative");
    if (x >= static_cast<double>(BL_INDEX_MAX))
        file_error(path, word.line, std::string(what) + " index " + word.text() + " is too large");
    // Within those bounds the conversion is exact for whole numbers, and cheaper than trunc.
    if (x != static_cast<double>(static_cast<long long>(x)) && !warned_fraction) {
        warned_fraction = true;
        warn(path + ":" + std::to_string(word.line) + ": " + what + " index " + word.text() +
             " is not a whole number; it is truncated to " + std::to_string(static_cast<long long>(x)));
    }
}

}  // namespace

Matrix read_triplet_text(const std::string& path, bf::TextSource& source, Progress& progress,
                         const MemoryBudget& budget) {
    EntryList entries;
    entries.reserve(1);
    long long m = 0, n = 0;  // the dimensions the indices so far need
    std::size_t checked_capacity = 0;
    long long stage_room = 0;  // entries that the subcommand's stages have room for at these dimensions
    bool warned_fraction = false;
    const double total = static_cast<double>(source.size());
    auto accept = [&](int i, int j, double x, long line) {
        const long long count = static_cast<long long>(entries.count());
        if (count == most_entries)
            file_error(
                path, line,
                "more than " + std::to_string(most_entries) + " entries, the most the library's 32-bit arrays hold");
        if (i >= m || j >= n || entries.count() == checked_capacity || count == stage_room) {
            m = i >= m ? i + 1 : m;
            n = j >= n ? j + 1 : n;
            if (entries.count() == checked_capacity) {
                checked_capacity = bf::EntryArrays::grown(entries.count());
                if (checked_capacity > static_cast<std::size_t>(most_entries)) checked_capacity = most_entries;
            }
            require_entry_memory(path, line, m, n, static_cast<long long>(checked_capacity), budget);
            require_stage_memory(path, line, m, n, count + 1, budget);
            stage_room = stage_entry_room(m, n, budget);
            entries.reserve(checked_capacity);
        }
        entries.add(i, j, x, 0);
        if (total > 0 && (entries.count() & 0xFFFF) == 0)
            progress.fraction(static_cast<double>(source.consumed()) / total);
    };
    for (;;) {
        // A line holding one entry in the plainest form is taken at once; the checks below cannot fail
        // for it. Any other text is read word by word.
        std::string_view line;
        long long row, col;
        std::string_view value;
        double x;
        if (source.peek_line(line) && bf::plain_index_pair(line, row, col, value) && row < BL_INDEX_MAX &&
            col < BL_INDEX_MAX && read_number(value, x) && std::isfinite(x)) {
            accept(static_cast<int>(row), static_cast<int>(col), x, source.word_line());
            source.skip_line();
            continue;
        }
        Word fields[3];
        double numbers[3];
        int got = 0;
        bool end_of_text = false;
        bool not_a_number = false;
        while (got < 3) {
            std::string_view word;
            if (!source.next_word(word, fields[got].line)) {
                end_of_text = true;
                break;
            }
            fields[got].keep(word);
            if (!read_number(word, numbers[got])) {
                not_a_number = true;
                break;
            }
            got += 1;
        }
        if (got == 3) {
            check_index(path, fields[0], numbers[0], "row", warned_fraction);
            check_index(path, fields[1], numbers[1], "column", warned_fraction);
            if (!std::isfinite(numbers[2]))
                file_error(path, fields[2].line, "value '" + fields[2].text() + "' is not finite");
            accept(static_cast<int>(numbers[0]), static_cast<int>(numbers[1]), numbers[2], fields[2].line);
            continue;
        }
        const long long read = static_cast<long long>(entries.count());
        if (end_of_text && got == 0) break;
        if (not_a_number) {
            const Word& at = fields[got];
            // Text that holds no entry at all is not a matrix file; after entries it ends the input,
            // as the loader's formatted input would stop there.
            if (read == 0)
                file_error(path, at.line,
                           "'" + at.text() +
                               "' is not a number: neither a Matrix Market "
                               "header nor a triplet entry 'ROW COLUMN VALUE'");
            warn(path + ":" + std::to_string(at.line) + ": '" + at.text() +
                 "' is not a number; reading stopped there after " + std::to_string(read) + " entries");
        } else {
            if (read == 0)
                file_error(path, fields[0].line,
                           "truncated: an entry needs 3 numbers, the file ends after " + std::to_string(got));
            warn(path + ":" + std::to_string(fields[0].line) + ": incomplete entry at the end of the file (" +
                 std::to_string(got) + " of 3 numbers) ignored");
        }
        break;
    }
    require_stage_memory(path, source.word_line(), m, n, static_cast<long long>(entries.count()), budget);
    return assemble(path, entries, static_cast<bl_index>(m), static_cast<bl_index>(n));
}

}  // namespace brellis_tool
