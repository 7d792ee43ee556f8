// Reading the triplet text format and printing a matrix through the library.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bindings.h"
#include "brellis_handles.hpp"
#include "results.h"

namespace brellis_py {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

[[noreturn]] void raise_os_error(int error, const std::string& path) {
    errno = error;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
}

// The whole file: it is read twice, first for what the loader would refuse or truncate quietly, and a
// pipe can be read only once.
std::string file_text(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw py::value_error("path: embedded null byte");
    const File f(std::fopen(path.c_str(), "rb"));
    if (!f) raise_os_error(errno, path);
    struct stat info;
    if (fstat(fileno(f.get()), &info) == 0 && S_ISDIR(info.st_mode)) raise_os_error(EISDIR, path);
    std::string text;
    char block[1 << 16];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, f.get())) > 0) text.append(block, got);
    if (std::ferror(f.get())) raise_os_error(errno ? errno : EIO, path);
    return text;
}

File memory_stream(std::string& text) {
    // fmemopen refuses a buffer of size 0; an empty text reads as one byte of white space.
    if (text.empty()) text = " ";
    File f(fmemopen(text.data(), text.size(), "r"));
    if (!f) throw std::bad_alloc();
    return f;
}

// The shortest of the usual forms that reads back as x.
std::string number_text(double x) {
    char text[32];
    for (int digits : {15, 17}) {
        std::snprintf(text, sizeof text, "%.*g", digits, x);
        if (std::strtod(text, nullptr) == x) break;
    }
    return text;
}

// The loader refuses an index it cannot convert (negative, not finite, or beyond the largest row or
// column a matrix can have) without saying which; this pass reads the triples as it does and names the
// first such index, and warns once of an index it would truncate, as the tool does.
void check_indices(std::FILE* f, const std::string& path) {
    double fields[3];
    bool warned = false;
    for (long long entry = 1; std::fscanf(f, "%lg %lg %lg\n", &fields[0], &fields[1], &fields[2]) == 3; ++entry) {
        for (int k = 0; k < 2; ++k) {
            const double x = fields[k];
            const std::string what = path + ": entry " + std::to_string(entry) + ": " + (k == 0 ? "row" : "column") +
                                     " index " + number_text(x);
            if (std::isnan(x)) throw py::value_error(what + " is not a number");
            if (x <= -1.0) throw py::value_error(what + " is negative");
            if (x >= static_cast<double>(BL_INDEX_MAX))
                throw py::value_error(what + " is out of range: indices lie in 0 .. " +
                                      std::to_string(BL_INDEX_MAX - 1));
            if (!warned && x != std::trunc(x)) {
                warned = true;
                const std::string warning =
                    what + " is not a whole number; it is truncated to " + std::to_string(static_cast<long long>(x));
                if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 2) != 0) throw py::error_already_set();
            }
        }
    }
}

// (rows, cols, row indices, column indices, values) of the triplets as stored.
py::tuple load_triplets(const std::string& path) {
    std::string text = file_text(path);
    check_indices(memory_stream(text).get(), path);
    const File f = memory_stream(text);
    const bl_matrix_ptr T(run_library([&] { return bl_triplet_load(f.get()); }));
    // Every index the loader could refuse has passed: only its memory can have run out.
    if (!T) raise_failure(last_failure(BL_STATUS_OUT_OF_MEMORY), path);
    const py::ssize_t count = T->triplet_nnz;
    return py::make_tuple(T->rows, T->cols, py::array_t<bl_index>(count, T->rowind),
                          py::array_t<bl_index>(count, T->colptr), py::array_t<double>(count, T->values));
}

// The library prints to the process's standard output; Python's buffered text is flushed first so the
// two stay in order.
void print_matrix(const CheckedCsc& A, bool brief) {
    py::module_::import("sys").attr("stdout").attr("flush")();
    run_library([&] {
        const int printed = bl_matrix_print(A.get(), brief);
        std::fflush(stdout);
        return printed;
    });
}

}  // namespace

void bind_text_io(py::module_& m) {
    m.def("load_triplets", &load_triplets);
    m.def("print_matrix", &print_matrix);
}

}  // namespace brellis_py
