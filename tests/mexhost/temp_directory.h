// A scratch directory for one test, removed with everything in it when the test ends.
#ifndef MEXHOST_TESTS_TEMP_DIRECTORY_H
#define MEXHOST_TESTS_TEMP_DIRECTORY_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

// Ties a uniquely named directory to the lifetime of one object, which hands out full paths for
// the files written into it; copying is deleted because two owners would each remove the same
// tree.
class TempDirectory {
public:
    TempDirectory() {
        std::string pattern = (std::filesystem::temp_directory_path() / "mexhost-test-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so pattern holds the real name once it
        // succeeds. After a failure path_ is empty and the destructor removes nothing.
        path_ = ::mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDirectory() {
        // The overload with an error code reports a failed removal there instead of throwing out
        // of the destructor.
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::string& path() const { return path_; }

    std::string write(const std::string& name, const std::string& contents) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

private:
    std::string path_;
};

#endif
