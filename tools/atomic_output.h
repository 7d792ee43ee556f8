// Output files that are replaced whole or not at all: written beside the target, then renamed over it.
#ifndef BRELLIS_TOOL_ATOMIC_OUTPUT_H
#define BRELLIS_TOOL_ATOMIC_OUTPUT_H

#include <cstdio>
#include <string>
#include <string_view>

namespace brellis_tool {

// An output file being written. A regular file (or a new name) is written to a temporary file in the
// same folder, which commit() renames over the target; until then the old file stays as it was, and
// a failure, an exception or an interrupting signal (SIGINT, SIGTERM, SIGHUP) removes the temporary.
// Where the system allows, the temporary has no name until commit(), so that not even kill -9 leaves
// one behind; a named one carries the host and process, and a later write of the same target removes
// those whose process has ended. The rename gives the target a new inode: hard links to the old file
// keep the old contents.
// A target the user may not write is refused, as a plain write would refuse it. A target that is not a
// regular file (a terminal, a pipe, /dev/null) or lies on a kernel's file system (/proc, /sys), where
// no file can be created beside it, is written directly.
// Every failure raises a file error naming the target and the system's reason.
// One output file is open at a time: the signal handler knows of one temporary.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view text);
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Flushes, syncs and closes the file and puts it in place of the target.
    void commit();

private:
    [[noreturn]] void fail(const char* doing, int error);
    void abandon();
    int open_named_temporary(int mode);
    void name_unnamed_temporary();

    std::string path_;       // as the user named it, for messages
    std::string target_;     // the file the temporary replaces: the path, or where its link points
    std::string temporary_;  // the temporary's name; empty when it has none yet, or once renamed
    bool unnamed_ = false;   // the temporary exists without a name, to be linked in at commit()
    FILE* stream_ = nullptr;
};

}  // namespace brellis_tool

#endif
