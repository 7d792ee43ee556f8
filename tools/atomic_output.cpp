// Output files replaced whole: a temporary sibling written, synced and renamed, removed on any failure.
#include "atomic_output.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tool_error.h"

namespace brellis_tool {

namespace {

// The temporary an interrupting signal must remove. The handler may neither allocate nor lock, so
// the name lives in a fixed buffer and its validity in a lock-free flag; the signal may arrive on
// another thread (the progress ticker's), hence an atomic rather than a volatile one.
char pending_name[PATH_MAX];
std::atomic<bool> pending{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads the flag");

extern "C" void remove_pending_and_end(int signal_number) {
    if (pending) unlink(pending_name);
    // End through the signal's own default action, so that the parent sees why the tool ended. The
    // signal is blocked while its handler runs: the raised one is delivered on return.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

void install_signal_handlers_once() {
    static const bool installed = [] {
        for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction previous;
            // A signal the caller chose to ignore (nohup, a background job) stays ignored.
            if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) continue;
            struct sigaction action {};
            action.sa_handler = remove_pending_and_end;
            sigemptyset(&action.sa_mask);
            sigaction(signal_number, &action, nullptr);
        }
        // Beyond a file-size limit the write then fails with EFBIG and is reported and cleaned up,
        // where the default action would end the tool with the temporary left behind.
        std::signal(SIGXFSZ, SIG_IGN);
        return true;
    }();
    (void)installed;
}

std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A hidden name beside the target, unique to this process; the target's name is shortened if it is
// long, so that the temporary's name stays within the system's limit on one name.
std::string temporary_name(const std::string& target, int attempt) {
    const std::string folder = folder_of(target);
    const std::string base = base_name_of(target).substr(0, 160);
    return (folder == "/" ? "" : folder) + "/." + base + ".tmp-" + std::to_string(getpid()) + "-" +
           std::to_string(attempt);
}

// Makes sure a directory's entry (the rename) reaches the disk; a failure here leaves a complete
// file in place either way, so it is not reported.
void sync_folder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    install_signal_handlers_once();
    struct stat target;
    const bool exists = stat(path.c_str(), &target) == 0;
    struct stat link;
    const bool dangling_link = !exists && lstat(path.c_str(), &link) == 0;
    if ((exists && !S_ISREG(target.st_mode)) || dangling_link) {
        // A device or a pipe cannot be replaced by renaming, and a link to nowhere names no folder
        // to write in: these are written as they are.
        stream_ = std::fopen(path.c_str(), "w");
        if (!stream_) fail("cannot open for writing", errno);
        return;
    }
    // Through a symbolic link, the file it points to is the one replaced; the link stays.
    target_ = path;
    if (exists) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved)) fail("cannot open for writing", errno);
        target_ = resolved;
    }
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        const std::string name = temporary_name(target_, attempt);
        if (name.size() >= sizeof pending_name) fail("cannot open for writing", ENAMETOOLONG);
        // Registered before it exists, so that a signal arriving just after the open still removes it.
        pending = false;
        std::memcpy(pending_name, name.c_str(), name.size() + 1);
        pending = true;
        // Permissions as a plain create would give them (0666 less the umask), or the old file's own.
        fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? target.st_mode & 0777 : 0666);
        if (fd >= 0) {
            temporary_ = name;
            break;
        }
        pending = false;
        if (errno != EEXIST) fail("cannot open for writing", errno);
    }
    if (fd < 0) fail("cannot open for writing", EEXIST);
    // The umask may have taken bits the old file had.
    if (exists && fchmod(fd, target.st_mode & 0777) != 0) {
        const int error = errno;
        close(fd);
        fail("cannot open for writing", error);
    }
    stream_ = fdopen(fd, "w");
    if (!stream_) {
        const int error = errno;
        close(fd);
        fail("cannot open for writing", error);
    }
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::write(std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) fail("cannot write", errno);
}

void OutputFile::print(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int written = std::vfprintf(stream_, format, arguments);
    va_end(arguments);
    if (written < 0) fail("cannot write", errno);
}

void OutputFile::commit() {
    if (std::fflush(stream_) != 0) fail("cannot write", errno);
    // The data must be on the disk before the rename is: otherwise a crash could leave the new name
    // on an empty file.
    if (!temporary_.empty() && fsync(fileno(stream_)) != 0) fail("cannot write", errno);
    FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) fail("cannot write", errno);
    if (temporary_.empty()) return;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace the file", errno);
    pending = false;
    temporary_.clear();
    sync_folder(folder_of(target_));
}

void OutputFile::fail(const char* doing, int error) {
    abandon();
    file_error(path_, 0, std::string(doing) + ": " + std::strerror(error));
}

void OutputFile::abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    pending = false;
    temporary_.clear();
}

}  // namespace brellis_tool
