// Output files replaced whole: a temporary sibling written, synced and renamed, removed on any failure.
#include "atomic_output.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/magic.h>
#endif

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

std::string in_folder(const std::string& folder, const std::string& name) {
    return (folder == "/" ? "" : folder) + "/" + name;
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, HOST_NAME_MAX) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// What the names of this target's temporaries start with: hidden, the target's name (shortened if
// long, so that the whole name stays within the system's limit on one name), then the host, since a
// process number tells which process wrote a file only on the host that gave the number.
std::string temporary_prefix(const std::string& target) {
    return "." + base_name_of(target).substr(0, 160) + ".tmp-" + host_name() + "-";
}

// The prefix, then the process and the attempt: <prefix><pid>-<attempt>.
std::string temporary_name(const std::string& target, int attempt) {
    return in_folder(folder_of(target),
                     temporary_prefix(target) + std::to_string(getpid()) + "-" + std::to_string(attempt));
}

bool all_digits(const std::string& text) {
    return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
}

// Removes the named temporaries of this target that writers killed without a chance to clean up left
// behind: those of this host whose process has ended. A process that still exists keeps its file,
// even one of another user or one that took a dead writer's number, so no live write loses its file.
void remove_abandoned_temporaries(const std::string& target) {
    const std::string prefix = temporary_prefix(target);
    DIR* folder = opendir(folder_of(target).c_str());
    if (!folder) return;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string numbers = name.substr(prefix.size());
        const size_t dash = numbers.find('-');
        if (dash == std::string::npos || !all_digits(numbers.substr(0, dash)) || !all_digits(numbers.substr(dash + 1)))
            continue;
        const pid_t writer = static_cast<pid_t>(std::atol(numbers.substr(0, dash).c_str()));
        if (writer <= 0 || writer == getpid() || kill(writer, 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(folder), name.c_str(), 0);
    }
    closedir(folder);
}

// The file systems a kernel serves its own state through: their files cannot be created, renamed or
// replaced, only written.
bool on_kernel_file_system(const std::string& path) {
#ifdef __linux__
    struct statfs system;
    if (statfs(path.c_str(), &system) != 0) return false;
    switch (static_cast<unsigned long>(system.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case PSTOREFS_MAGIC:
        case EFIVARFS_MAGIC:
        case BPF_FS_MAGIC: return true;
        default: return false;
    }
#else
    (void)path;
    return false;
#endif
}

// Why a plain write would refuse the existing target, or 0. The file is opened for writing and closed
// untouched, so that whatever refuses a plain write (its modes, an access list, a read-only mount, an
// immutable file, a program running from it) refuses this one alike, for root as for any user.
int write_refusal(const std::string& target) {
    const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    close(fd);
    return 0;
}

// A file in the folder with no name, which no crash can leave behind; -1 where the system or the
// folder's file system has no such files.
int open_unnamed_file(const std::string& folder, int mode) {
#ifdef O_TMPFILE
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
#else
    (void)folder;
    (void)mode;
    return -1;
#endif
}

// Registers the temporary the signal handler must remove; false for a name beyond its buffer.
bool register_pending(const std::string& name) {
    if (name.size() >= sizeof pending_name) return false;
    pending = false;
    std::memcpy(pending_name, name.c_str(), name.size() + 1);
    pending = true;
    return true;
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
    if ((exists && (!S_ISREG(target.st_mode) || on_kernel_file_system(path))) || dangling_link) {
        // A device, a pipe or a kernel's file cannot be replaced by renaming, and a link to nowhere
        // names no folder to write in: these are written as they are.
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
        if (const int refusal = write_refusal(target_)) fail("cannot open for writing", refusal);
    }
    remove_abandoned_temporaries(target_);
    // Permissions as a plain create would give them (0666 less the umask), or the old file's own.
    const int mode = exists ? target.st_mode & 0777 : 0666;
    int fd = open_unnamed_file(folder_of(target_), mode);
    unnamed_ = fd >= 0;
    if (!unnamed_) fd = open_named_temporary(mode);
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

int OutputFile::open_named_temporary(int mode) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(target_, attempt);
        // Registered before it exists, so that a signal arriving just after the open still removes it.
        if (!register_pending(name)) fail("cannot open for writing", ENAMETOOLONG);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            temporary_ = name;
            return fd;
        }
        pending = false;
        if (errno != EEXIST) {
            const int error = errno;
            abandon();
            file_error(path_, 0,
                       "cannot open for writing: a temporary file cannot be created in '" + folder_of(target_) +
                           "', to be renamed over it once complete: " + std::strerror(error));
        }
    }
    fail("cannot open for writing", EEXIST);
}

// Links the unnamed temporary in under a temporary name, for the rename: a link cannot be made over an
// existing name, and the target must change in one step.
void OutputFile::name_unnamed_temporary() {
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fileno(stream_));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = temporary_name(target_, attempt);
        if (!register_pending(name)) fail("cannot replace the file", ENAMETOOLONG);
        // The descriptor's name in /proc needs no privilege; the descriptor itself, where /proc is
        // missing, needs the capability to open any file by its inode.
        int linked = linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno == ENOENT) linked = linkat(fileno(stream_), "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
        if (linked == 0) {
            temporary_ = name;
            unnamed_ = false;
            return;
        }
        pending = false;
        if (errno != EEXIST) fail("cannot replace the file", errno);
    }
    fail("cannot replace the file", EEXIST);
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
    const bool replacing = !target_.empty();
    if (std::fflush(stream_) != 0) fail("cannot write", errno);
    // The data must be on the disk before the rename is: otherwise a crash could leave the new name
    // on an empty file.
    if (replacing && fsync(fileno(stream_)) != 0) fail("cannot write", errno);
    if (unnamed_) name_unnamed_temporary();
    FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) fail("cannot write", errno);
    if (!replacing) return;
    if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail("cannot replace the file", errno);
    pending = false;
    temporary_.clear();
    sync_folder(folder_of(target_));
}

void OutputFile::fail(const char* doing, int error) {
    abandon();
    file_error(path_, 0, std::string(doing) + ": " + std::strerror(error));
}

// An unnamed temporary vanishes as its descriptor closes; a named one is removed.
void OutputFile::abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    unnamed_ = false;
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    pending = false;
    temporary_.clear();
}

}  // namespace brellis_tool
