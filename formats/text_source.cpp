// Buffered reading of a file or a pipe (or a text in memory) as lines and words.
#include "formats/text_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "formats/format_error.h"
#include "formats/numbers.h"

namespace brellis_formats {

// Hands out lines, words or a look ahead as views of the bytes between next_ and end_. When these
// run short, refill moves the unread bytes to the front of the buffer and reads more behind them,
// so a view lasts only until a later call refills. A text in memory starts with at_end_ set, which
// keeps refill from touching the buffer it lacks. Lines count in line_number_, words and skipped
// lines in word_line_, and neither counter follows the other.
TextSource::TextSource(std::string_view text)
    : start_(text.data()), next_(text.data()), end_(text.data() + text.size()), at_end_(true), size_(text.size()) {}

TextSource::TextSource(const std::string& path) {
    descriptor_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor_ < 0) {
        FormatError error{Fault::cannot_open};
        error.error_number = errno;
        throw error;
    }
    struct stat status;
    // A pipe ends when its writer does, and a text read as it is parsed needs nothing more; a device may
    // never end (/dev/zero) or wait for a person (a terminal).
    const bool readable = ::fstat(descriptor_, &status) == 0 &&
                          (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
    if (!readable) {
        const bool directory = S_ISDIR(status.st_mode);
        ::close(descriptor_);
        throw FormatError{directory ? Fault::is_directory : Fault::is_device};
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
    buffer_.reset(new char[buffer_size]);
    start_ = next_ = end_ = buffer_.get();
}

TextSource::~TextSource() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// False has two meanings, told apart by at_end_: set when the input has ended, still clear when
// the unread bytes fill the whole buffer. The move makes earlier pointers into the buffer stale,
// so callers keep offsets from next_.
bool TextSource::refill() {
    if (at_end_) return false;
    const std::size_t kept = static_cast<std::size_t>(end_ - next_);
    consumed_ += static_cast<std::uint64_t>(next_ - start_);
    std::memmove(buffer_.get(), next_, kept);
    start_ = next_ = buffer_.get();
    end_ = start_ + kept;
    const std::size_t room = buffer_size - kept;
    // Asking read for zero bytes would return 0, which the code below takes for the end of the
    // input.
    if (room == 0) return false;
    ssize_t got;
    do {
        got = ::read(descriptor_, buffer_.get() + kept, room);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        FormatError error{Fault::cannot_read, line_number_};
        error.error_number = errno;
        throw error;
    }
    if (got == 0) at_end_ = true;
    end_ += got;
    return got > 0;
}

bool TextSource::next_line(std::string_view& line) {
    // An offset, not a pointer, survives the move in refill and spares searching the same bytes
    // again.
    std::size_t searched = 0;
    const char* stop;
    for (;;) {
        stop = static_cast<const char*>(
            std::memchr(next_ + searched, '\n', static_cast<std::size_t>(end_ - next_) - searched));
        if (stop) break;
        searched = static_cast<std::size_t>(end_ - next_);
        if (!refill()) {
            if (!at_end_) {
                FormatError error{Fault::line_too_long, line_number_ + 1};
                error.number = static_cast<long long>(buffer_size);
                throw error;
            }
            // A text ending in a line break has no empty line after it: "a\n" gives one line,
            // "a\nb" two.
            if (next_ == end_) return false;
            stop = end_;
            break;
        }
    }
    const char* last = stop;
    if (last > next_ && last[-1] == '\r') --last;
    line = std::string_view(next_, static_cast<std::size_t>(last - next_));
    next_ = stop == end_ ? end_ : stop + 1;
    line_number_ += 1;
    return true;
}

bool TextSource::next_word(std::string_view& word, long& line) {
    for (;;) {
        const char* p = next_;
        long lines = word_line_;
        while (p < end_ && is_space(*p)) lines += *p++ == '\n';
        // Stored before refill, so white space already counted is dropped and not counted twice.
        word_line_ = lines;
        next_ = p;
        if (p == end_) {
            if (!refill()) return false;
            continue;
        }
        const char* q = p;
        while (q < end_ && !is_space(*q)) ++q;
        // A word that reaches the end of the bytes held may go on in the bytes not yet read.
        while (q == end_ && !at_end_) {
            const std::size_t length = static_cast<std::size_t>(q - next_);
            const bool more = refill();
            p = next_;  // the bytes held have moved to the front of the buffer
            q = p + length;
            // Either the input has ended and the word is whole, or it fills the buffer and its
            // remaining bytes come as the next word.
            if (!more) break;
            while (q < end_ && !is_space(*q)) ++q;
        }
        word = std::string_view(p, static_cast<std::size_t>(q - p));
        line = word_line_;
        next_ = q;
        return true;
    }
}

bool TextSource::peek_line(std::string_view& line) {
    const char* stop = static_cast<const char*>(std::memchr(next_, '\n', static_cast<std::size_t>(end_ - next_)));
    // At most one refill: if the line's end is still not held, false leaves the same bytes to be
    // read word by word.
    if (!stop && refill())
        stop = static_cast<const char*>(std::memchr(next_, '\n', static_cast<std::size_t>(end_ - next_)));
    if (!stop) {
        if (!at_end_ || next_ == end_) return false;
        stop = end_;
    }
    line = std::string_view(next_, static_cast<std::size_t>(stop - next_));
    peeked_end_ = stop;
    return true;
}

void TextSource::skip_line() {
    // This pointer into the buffer is good only while no refill comes between peek_line and this
    // call.
    next_ = peeked_end_;
    if (next_ < end_) {
        ++next_;
        word_line_ += 1;
    }
}

std::string_view TextSource::peek(std::size_t count) {
    // One read of a pipe may bring fewer bytes than asked for, hence the loop.
    while (static_cast<std::size_t>(end_ - next_) < count && refill()) {}
    const std::size_t held = static_cast<std::size_t>(end_ - next_);
    return std::string_view(next_, held < count ? held : count);
}

}  // namespace brellis_formats
