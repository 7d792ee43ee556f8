// Fuzz harness: the tool's whole-file writer on folders the input lays out (files of several modes,
// links, dangling and looping links, folders, pipes, abandoned temporaries), writing, committing or
// abandoning; the old file must stay whole or the new one be complete, and no temporary of its own
// may remain. A violation aborts.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "atomic_output.h"
#include "fuzz_bytes.h"
#include "tool_error.h"

namespace {

[[noreturn]] void violated(const char* what, const std::string& path) {
    std::fprintf(stderr, "violated: %s (%s)\n", what, path.c_str());
    std::abort();
}

void require(bool holds, const char* what, const std::string& path) {
    if (!holds) violated(what, path);
}

// A folder of tmpfs where there is one, so that the writer's syncs cost little; named once per process.
const std::string& scratch() {
    static const std::string folder = [] {
        char name[] = "/dev/shm/output_file_fuzz.XXXXXX";
        char fallback[] = "/tmp/output_file_fuzz.XXXXXX";
        const char* made = mkdtemp(name);
        if (!made) made = mkdtemp(fallback);
        char resolved[PATH_MAX];
        if (!made || !realpath(made, resolved)) violated("no scratch folder", "/dev/shm or /tmp");
        return std::string(resolved);
    }();
    return folder;
}

// A process number that no running process has: a child that has ended and been reaped.
pid_t ended_process() {
    static const pid_t pid = [] {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        waitpid(child, nullptr, 0);
        return child;
    }();
    return pid;
}

std::string host_name() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, HOST_NAME_MAX) != 0 || name[0] == '\0') return "localhost";
    return name;
}

// Removes a file, a link or a folder with everything in it.
void remove_tree(const std::string& path) {
    struct stat s;
    if (lstat(path.c_str(), &s) != 0) return;
    if (S_ISDIR(s.st_mode)) {
        chmod(path.c_str(), 0700);
        if (DIR* folder = opendir(path.c_str())) {
            while (const dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") remove_tree(path + "/" + name);
            }
            closedir(folder);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// Every entry below the folder with what it holds: a file's contents, a link's destination.
std::map<std::string, std::string> snapshot(const std::string& folder, const std::string& prefix = "") {
    std::map<std::string, std::string> entries;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return entries;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = folder + "/" + name;
        struct stat s;
        if (lstat(path.c_str(), &s) != 0) continue;
        std::string held;
        if (S_ISLNK(s.st_mode)) {
            char destination[PATH_MAX];
            const ssize_t length = readlink(path.c_str(), destination, sizeof destination);
            held = "link:" + std::string(destination, length > 0 ? static_cast<size_t>(length) : 0);
        } else if (S_ISREG(s.st_mode)) {
            held = "file:";
            if (FILE* f = std::fopen(path.c_str(), "rb")) {
                char buffer[4096];
                size_t got;
                while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) held.append(buffer, got);
                std::fclose(f);
            }
        } else if (S_ISDIR(s.st_mode)) {
            held = "folder";
            for (const auto& [below, what] : snapshot(path, prefix + name + "/")) entries[below] = what;
        } else {
            held = "other";
        }
        entries[prefix + name] = held;
    }
    closedir(dir);
    return entries;
}

// The names the layout and the target draw from: plain, nested, long, and hidden like a temporary.
std::string name_of(uint8_t byte) {
    switch (byte % 8) {
        case 0: return "a";
        case 1: return "b.mtx";
        case 2: return "sub/a";
        case 3: return "sub/c";
        case 4: return std::string(200, 'x');
        case 5: return "missing/a";
        case 6: return ".a";
        default: return "sub";
    }
}

// Lays out one entry: a file of some mode, a link (to a name, to itself, to nowhere), a folder, a pipe
// whose reading end the harness holds, or an abandoned temporary of an ended or running writer.
void lay_out(Bytes& in, std::set<int>& readers) {
    const std::string folder = scratch();
    const uint8_t kind = in.next();
    const std::string name = name_of(in.next());
    const std::string path = folder + "/" + name;
    mkdir((folder + "/sub").c_str(), 0755);
    switch (kind % 7) {
        case 0:
        case 1: {
            const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) return;
            const std::string text(in.next() % 32, static_cast<char>('A' + kind % 26));
            if (write(fd, text.data(), text.size()) < 0) violated("cannot lay out a file", path);
            close(fd);
            const mode_t modes[] = {0644, 0444, 0600, 0000};
            chmod(path.c_str(), modes[in.next() % 4]);
            return;
        }
        case 2: symlink(name_of(in.next()).c_str(), path.c_str()); return;
        case 3: symlink(path.c_str(), path.c_str()); return;
        case 4: mkdir(path.c_str(), 0755); return;
        case 5:
            if (mkfifo(path.c_str(), 0644) == 0) {
                const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
                if (reader >= 0) readers.insert(reader);
            }
            return;
        default: {
            const std::string base = name.substr(name.rfind('/') + 1);
            const std::string dir = path.substr(0, path.rfind('/'));
            const pid_t owner = in.next() % 2 ? ended_process() : getppid();
            const std::string temporary =
                dir + "/." + base + ".tmp-" + host_name() + "-" + std::to_string(owner) + "-0";
            const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) close(fd);
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in{data, size};
    // The folder is made anew for each input and removed after it, so that a run leaves nothing.
    const std::string folder = scratch();
    mkdir(folder.c_str(), 0700);
    std::set<int> readers;
    const int layout = in.next() % 8;
    for (int k = 0; k < layout; ++k) lay_out(in, readers);

    const std::string path = folder + "/" + name_of(in.next());
    const uint8_t plan = in.next();
    // A umask that takes bits a replaced file had, which it must keep all the same.
    umask(plan & 0x20 ? 077 : 022);
    std::string text;
    for (int chunk = 0; chunk < 1 + plan % 4; ++chunk) text.append(in.next() % 64, static_cast<char>('a' + chunk));

    struct stat before;
    const bool existed = stat(path.c_str(), &before) == 0;
    struct stat link;
    const bool is_link = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    char resolved[PATH_MAX];
    const bool regular = existed && S_ISREG(before.st_mode);
    const std::string target = regular && realpath(path.c_str(), resolved) ? resolved : path;
    const std::string base = target.substr(target.rfind('/') + 1);
    const std::string own_prefix = "." + base.substr(0, 160) + ".tmp-" + host_name() + "-";
    const auto old = snapshot(folder);

    bool committed = false;
    try {
        brellis_tool::OutputFile out(path);
        for (size_t at = 0; at < text.size(); at += 17) out.write(std::string_view(text).substr(at, 17));
        if (plan & 0x10) out.commit(), committed = true;
    } catch (const brellis_tool::ToolError& error) {
        require(std::strstr(error.what(), path.c_str()) == error.what(), "a failure that does not name the target",
                path);
    }
    for (int reader : readers) {
        char drain[4096];
        while (read(reader, drain, sizeof drain) > 0) {}
        close(reader);
    }

    // A plain new name in an existing folder, and a file this process may write, are always written.
    const bool writable = regular && access(target.c_str(), W_OK) == 0;
    struct stat parent;
    const std::string parent_folder = path.substr(0, path.rfind('/'));
    const bool fresh = !existed && !is_link && stat(parent_folder.c_str(), &parent) == 0 && S_ISDIR(parent.st_mode);
    if ((plan & 0x10) && (writable || fresh)) require(committed, "a writable target was not written", path);

    const auto now = snapshot(folder);
    const std::string own = std::to_string(getpid()) + "-";
    for (const auto& [name, held] : now) {
        const size_t slash = name.rfind('/');
        const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
        require(leaf.find(".tmp-" + host_name() + "-" + own) == std::string::npos, "a temporary of its own left behind",
                name);
    }
    for (const auto& [name, held] : old) {
        const size_t slash = name.rfind('/');
        const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
        const std::string full = folder + "/" + name;
        if (now.count(name) == 0) {
            // Only an ended writer's temporary of this very target may go.
            const bool abandoned = leaf == own_prefix + std::to_string(ended_process()) + "-0" &&
                                   full.substr(0, full.rfind('/')) == target.substr(0, target.rfind('/'));
            require(abandoned, "an entry vanished", name);
            continue;
        }
        if (full == target && committed) continue;
        if (regular && full == target) {
            require(now.at(name) == held, "an abandoned write changed the target", name);
            continue;
        }
        if (held.compare(0, 5, "file:") == 0 && !committed) require(now.at(name) == held, "a file changed", name);
    }
    if (committed && (regular || fresh)) {
        const std::string relative = target.substr(folder.size() + 1);
        require(now.count(relative) && now.at(relative) == "file:" + text, "the written file is not what was written",
                relative);
        if (regular) {
            struct stat after;
            require(stat(target.c_str(), &after) == 0 && (after.st_mode & 07777) == (before.st_mode & 07777),
                    "the replaced file's mode changed", target);
        }
        if (is_link) {
            require(lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode), "the link was replaced", path);
        }
    }
    remove_tree(folder);
    return 0;
}
