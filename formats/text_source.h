// The bytes of a matrix file, read as they are parsed through one fixed buffer, as lines or as words.
#ifndef BRELLIS_FORMATS_TEXT_SOURCE_H
#define BRELLIS_FORMATS_TEXT_SOURCE_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace brellis_formats {

class TextSource {
public:
    // The longest line (and word) a source holds at once; a longer one is a format error.
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

    // A text already in memory, which must outlive the source.
    explicit TextSource(std::string_view text);
    // The file or pipe at path. Raises a FormatError (cannot_open, is_directory, is_device).
    explicit TextSource(const std::string& path);
    ~TextSource();
    TextSource(const TextSource&) = delete;
    TextSource& operator=(const TextSource&) = delete;

    // The next line without its line break and without a carriage return before it; false at the end.
    // The view is valid until the next call. A last line without a line break still counts.
    bool next_line(std::string_view& line);
    // The next word separated by white space, and the number of its line; false at the end. A word
    // longer than the buffer is cut to buffer_size bytes (no number is that long).
    bool next_word(std::string_view& word, long& line);
    // For word-by-word reading: the rest of the current line without its line break, not consumed, so
    // that a reader can take a plain line at once and read any other word by word. False when nothing
    // is left or the line is longer than the buffer.
    bool peek_line(std::string_view& line);
    // Consumes the line that peek_line gave, and its line break.
    void skip_line();
    // Up to count bytes from the current position, without consuming them.
    std::string_view peek(std::size_t count);

    long line_number() const { return line_number_; }  // of the line last returned (0 before any)
    long word_line() const { return word_line_; }      // of the position that words are read from
    std::uint64_t consumed() const { return consumed_ + (next_ - start_); }
    std::uint64_t size() const { return size_; }  // the file's size when opened (0 for a pipe), or the text's

private:
    // Keeps the bytes from next_ on and reads more after them; false when nothing more came.
    bool refill();

    int descriptor_ = -1;
    std::unique_ptr<char[]> buffer_;
    const char* start_ = nullptr;  // of the bytes held
    const char* next_ = nullptr;   // first byte not yet consumed
    const char* end_ = nullptr;    // just past the bytes held
    bool at_end_ = false;          // nothing more to read
    std::uint64_t consumed_ = 0;   // bytes before start_
    std::uint64_t size_ = 0;
    long line_number_ = 0;
    long word_line_ = 1;
    const char* peeked_end_ = nullptr;  // of the line peek_line gave
};

}  // namespace brellis_formats

#endif
