// The text source: lines and words across the ends of its buffer, pipes, and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/format_error.h"
#include "formats/text_source.h"

namespace {

namespace bf = brellis_formats;

class TempFile {
public:
    explicit TempFile(const std::string& text) {
        // mkstemp replaces the X characters in place, so the name has to be a writable array, and
        // path_ can be copied from it only after the call.
        char pattern[] = "/tmp/brellis-text-source-XXXXXX";
        const int descriptor = mkstemp(pattern);
        path_ = pattern;
        if (descriptor >= 0) {
            EXPECT_EQ(write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
            close(descriptor);
        }
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Words of every length around the buffer size, so that some of them straddle a refill.
std::string words_text(std::vector<std::string>& words) {
    std::string text;
    // Text of more than three buffers forces several refills.
    for (size_t k = 0; text.size() < 3 * bf::TextSource::buffer_size; ++k) {
        // Since 7919 shares no factor with 3000, the lengths run through 1 to 3000 without
        // repeating for 3000 words: 1, 1920, 839 and so on. The letter changes from word to word,
        // so a piece of a neighbour would show.
        words.push_back(std::string(1 + (k * 7919) % 3000, static_cast<char>('a' + k % 26)));
        text += words.back() + (k % 5 == 0 ? "\r\n" : k % 3 == 0 ? "\n\n" : " \t");
    }
    return text;
}

TEST(TextSource, ReadsEveryWordAndLineOfAFileWhateverTheBufferBoundaries) {
    std::vector<std::string> words;
    const std::string text = words_text(words);
    const TempFile file(text);

    bf::TextSource by_words(file.path());
    std::string_view word;
    long line = 0, lines = 1;
    for (size_t k = 0; k < words.size(); ++k) {
        ASSERT_TRUE(by_words.next_word(word, line)) << k;
        ASSERT_EQ(word, words[k]) << k;
        ASSERT_EQ(line, lines) << k;
        // Follows the separators of words_text in the same order of tests: k = 5 ends one line, k
        // = 3 ends one and leaves a blank one, k = 1 stays on its line.
        lines += k % 5 == 0 ? 1 : k % 3 == 0 ? 2 : 0;
    }
    EXPECT_FALSE(by_words.next_word(word, line));

    bf::TextSource by_lines(file.path());
    // The same text in memory serves as the reference for the lines and their numbers.
    bf::TextSource in_memory{std::string_view(text)};
    std::string_view from_file, from_memory;
    while (by_lines.next_line(from_file)) {
        ASSERT_TRUE(in_memory.next_line(from_memory));
        ASSERT_EQ(from_file, from_memory);
        ASSERT_EQ(by_lines.line_number(), in_memory.line_number());
    }
    EXPECT_FALSE(in_memory.next_line(from_memory));
    // The count includes the line ends and carriage returns that the returned lines leave out.
    EXPECT_EQ(by_lines.consumed(), text.size());
}

TEST(TextSource, MixesWholeLinesWithWordsAndDropsACarriageReturn) {
    const std::string text = "0 0 1\r\n1 2 3 4\n\nlast";
    bf::TextSource source{std::string_view(text)};
    std::string_view line, word;
    long at = 0;

    ASSERT_TRUE(source.peek_line(line));
    // A peeked line still has its carriage return.
    EXPECT_EQ(line, "0 0 1\r");
    source.skip_line();
    EXPECT_EQ(source.word_line(), 2);
    ASSERT_TRUE(source.next_word(word, at));
    EXPECT_EQ(word, "1");
    ASSERT_TRUE(source.peek_line(line));
    // After a word has been read, peeking gives what remains of that line, starting with the blank
    // behind the word.
    EXPECT_EQ(line, " 2 3 4");
    source.skip_line();
    ASSERT_TRUE(source.next_word(word, at));
    EXPECT_EQ(word, "last");
    EXPECT_EQ(at, 4);
    EXPECT_FALSE(source.peek_line(line));
}

TEST(TextSource, RefusesALineLongerThanItsBufferDirectoriesAndDevices) {
    const TempFile file("short\n" + std::string(bf::TextSource::buffer_size + 1, 'x') + "\n");
    bf::TextSource source(file.path());
    std::string_view line;
    ASSERT_TRUE(source.next_line(line));
    try {
        source.next_line(line);
        ADD_FAILURE() << "a line longer than the buffer was read";
    } catch (const bf::FormatError& error) {
        EXPECT_EQ(error.fault, bf::Fault::line_too_long);
        EXPECT_EQ(error.line, 2);
    }
    const std::pair<const char*, bf::Fault> refused[] = {{"/tmp", bf::Fault::is_directory},
                                                         {"/dev/zero", bf::Fault::is_device},
                                                         {"/nonexistent/x", bf::Fault::cannot_open}};
    for (const auto& [path, fault] : refused) {
        try {
            // The std::string selects the constructor that opens a path; a string_view would be
            // read as the text.
            bf::TextSource opened{std::string(path)};
            ADD_FAILURE() << path << " was opened";
        } catch (const bf::FormatError& error) {
            EXPECT_EQ(error.fault, fault) << path;
        }
    }
}

TEST(TextSource, ReadsAPipeUntilItsWriterCloses) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const std::string text = "%%MatrixMarket\n1 2 3\n";
    // The few bytes fit in the pipe's own buffer, so this write returns although nobody is reading
    // yet.
    ASSERT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Closing the write end before reading gives the source its end of file; otherwise the last
    // next_line would wait forever.
    close(ends[1]);
    bf::TextSource source("/dev/fd/" + std::to_string(ends[0]));
    std::string_view line;
    ASSERT_TRUE(source.next_line(line));
    EXPECT_EQ(line, "%%MatrixMarket");
    ASSERT_TRUE(source.next_line(line));
    EXPECT_EQ(line, "1 2 3");
    EXPECT_FALSE(source.next_line(line));
    // A pipe has no length known in advance, and size() reports 0 for it.
    EXPECT_EQ(source.size(), 0u);
    close(ends[0]);
}

}  // namespace
