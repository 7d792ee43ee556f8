// Choosing the reader by the file's first bytes, and assembling the matrix from what it read.
#include "matrix_file.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "formats/compressed_columns.h"

#include "formats/memory_budget.h"
#include "tool_error.h"

namespace brellis_tool {

namespace {

// Loads a matrix file into compressed columns, choosing between two text formats by the first
// bytes of the content. read_matrix_file opens the source, hands it to the chosen reader and turns
// failures into tool errors that name the path. Around it stand checks that compare the memory for
// a matrix with the budget, and steps that build the result: assemble makes the matrix from an
// entry list, and add_other_triangle then expands a matrix stored as one triangle. Entry arrays
// come from the library's allocator, so assemble can hand them over without a copy.
constexpr std::string_view banner = "%%MatrixMarket";

namespace bf = brellis_formats;

void* library_allocate(std::size_t count, std::size_t size) { return bl_mem_alloc(static_cast<bl_index>(count), size); }
void* library_resize(void* block, std::size_t count, std::size_t size) {
    // The flag, not the pointer, tells whether the resize worked, so a failure becomes null
    // whatever the library handed back.
    int ok = 0;
    void* resized = bl_mem_resize(block, static_cast<bl_index>(count), size, &ok);
    return ok ? resized : nullptr;
}
void library_release(void* block) { bl_mem_release(block); }
// The last field is the largest count that the casts to bl_index above can carry unchanged.
const bf::Allocator library_allocator = {library_allocate, library_resize, library_release,
                                         static_cast<std::size_t>(BL_INDEX_MAX)};

}  // namespace

// Letter case is ignored, and a text shorter than the banner is no match. The casts to unsigned
// char are needed because tolower is undefined for negative char values.
bool starts_with_matrix_market_banner(std::string_view text) {
    if (text.size() < banner.size()) return false;
    for (size_t k = 0; k < banner.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) != std::tolower(static_cast<unsigned char>(banner[k])))
            return false;
    return true;
}

// The suffix must be in lower case. read_matrix_file asks this only for an empty file, where there
// is no content to judge by.
bool is_matrix_market_name(const std::string& path) {
    return path.size() >= 4 && path.compare(path.size() - 4, 4, ".mtx") == 0;
}

EntryList::EntryList() : bf::EntryArrays(library_allocator, true, false) {}

// Returns at once when the whole reading fits. Otherwise the column pointers are tried alone
// first, so that a huge column count is named as the cause even if the entries are few; the second
// call reports the total.
void require_entry_memory(const std::string& path, long line, long long m, long long n, long long entries,
                          const MemoryBudget& budget) {
    const std::uint64_t memory_limit = budget.limit;
    const bf::ReadingBytes bytes = bf::coordinate_reading_bytes(m, n, entries, sizeof(double));
    if (bytes.all <= memory_limit) return;
    try {
        bf::require_memory(line, "matrix of " + std::to_string(n) + " columns needs %s for its column pointers",
                           bytes.pointers, memory_limit);
        bf::require_memory(line,
                           std::to_string(m) + "-by-" + std::to_string(n) + " matrix of " + std::to_string(entries) +
                               " entries needs %s",
                           bytes.all, memory_limit);
    } catch (const bf::FormatError& error) {
        source_error(path, error);
    }
}

// The number of entries that fit once rows and columns are paid for. At 32 bytes a row, 48 a
// column and 24 an entry, a 1000-by-1000 matrix takes 80000 bytes, so a limit of 200000 leaves
// 120000 / 24 = 5000 entries.
long long stage_entry_room(long long m, long long n, const MemoryBudget& budget) {
    const StageNeeds& needs = budget.stages;
    // Without a command there is no stage to limit, and a zero cost per entry would divide by zero
    // below.
    if (!needs.command || needs.per_entry == 0) return LLONG_MAX;
    const std::uint64_t lines =
        needs.per_row * static_cast<std::uint64_t>(m) + needs.per_column * static_cast<std::uint64_t>(n);
    // The comparison comes first because the subtraction is unsigned and would wrap to a huge
    // room.
    return lines >= budget.limit ? 0 : static_cast<long long>((budget.limit - lines) / needs.per_entry);
}

// Uses the same cost formula as stage_entry_room, with the entry count known. A null command means
// nothing to check, and returning early also keeps it out of the std::string built for the
// message.
void require_stage_memory(const std::string& path, long line, long long m, long long n, long long entries,
                          const MemoryBudget& budget) {
    const StageNeeds& needs = budget.stages;
    if (!needs.command) return;
    const std::uint64_t bytes = needs.per_row * static_cast<std::uint64_t>(m) +
                                needs.per_column * static_cast<std::uint64_t>(n) +
                                needs.per_entry * static_cast<std::uint64_t>(entries);
    try {
        bf::require_memory(line,
                           std::string(needs.command) + " on a " + std::to_string(m) + "-by-" + std::to_string(n) +
                               " matrix of " + std::to_string(entries) + " entries needs at least %s (" +
                               std::to_string(needs.per_row) + " bytes a row, " + std::to_string(needs.per_column) +
                               " a column, " + std::to_string(needs.per_entry) + " an entry)",
                           bytes, budget.limit);
    } catch (const bf::FormatError& error) {
        source_error(path, error);
    }
}

Matrix assemble(const std::string& path, EntryList& entries, bl_index m, bl_index n) {
    // Only the column pointers of this new matrix are kept; its row and value arrays are replaced
    // below.
    Matrix A(bl_matrix_new(m, n, 0, 1, 0));
    if (!A) computation_error(path + ": out of memory while reading the matrix");
    try {
        bf::compress_columns(entries, A->colptr, m, n, false);
    } catch (const std::bad_alloc&) {
        computation_error(path + ": out of memory while compressing the matrix");
    }
    // The matrix's first arrays are freed before their pointers are overwritten, or they would
    // leak.
    bl_mem_release(A->rowind);
    bl_mem_release(A->values);
    // This is the allocated room, which may exceed the entries in use, and it is read before the
    // arrays leave the list. From the two releases on, the matrix owns them.
    A->nzmax = static_cast<bl_index>(entries.capacity());
    A->rowind = entries.release_rows();
    A->values = entries.release_re();
    return A;
}

// Works in place on a square matrix that holds one triangle, since row numbers also index the
// columns here. If columns 0, 1 and 2 hold rows {0, 1}, {2} and {}, the counts with mirrors are 2,
// 2 and 1, so the starts become 0, 2, 4, 5 and column 1 ends up as rows 2, 0: rows need not be in
// ascending order.
void add_other_triangle(const std::string& path, bl_matrix* A, bool negated) {
    const bl_index n = A->cols;
    bl_index* Ap = A->colptr;
    // Each column of the whole matrix: its own entries, then a mirror for each entry left of the
    // diagonal in its row.
    std::vector<bl_index> start(static_cast<std::size_t>(n) + 1, 0), own_end(static_cast<std::size_t>(n)),
        fill(static_cast<std::size_t>(n));
    for (bl_index j = 0; j < n; ++j) {
        start[j + 1] += Ap[j + 1] - Ap[j];
        for (bl_index p = Ap[j]; p < Ap[j + 1]; ++p)
            if (A->rowind[p] != j) start[A->rowind[p] + 1] += 1;
    }
    for (bl_index j = 0; j < n; ++j) start[j + 1] += start[j];
    if (!bl_matrix_resize(A, start[n]))
        computation_error(path + ": out of memory while mirroring the symmetric matrix");
    // Fetched after the resize, which may have moved both arrays.
    bl_index* Ai = A->rowind;
    double* Ax = A->values;
    // Own entries move to the start of their column's wider place, the last column first: no column
    // starts earlier than before, so none lands on entries that have yet to move.
    for (bl_index j = n - 1; j >= 0; --j) {
        const bl_index first = Ap[j], count = Ap[j + 1] - Ap[j];
        // Back to front, because a column's old and new places may overlap: three entries moving
        // from 2..4 to 3..5 would overwrite each other if copied forwards.
        for (bl_index k = count - 1; k >= 0; --k) {
            Ai[start[j] + k] = Ai[first + k];
            Ax[start[j] + k] = Ax[first + k];
        }
        own_end[j] = fill[j] = start[j] + count;
    }
    // The old pointers were needed until here to find each column's entries.
    for (bl_index j = 0; j <= n; ++j) Ap[j] = start[j];
    // The mirrors go after each column's own entries, in the order of the columns they come from.
    for (bl_index j = 0; j < n; ++j)
        for (bl_index p = Ap[j]; p < own_end[j]; ++p) {
            // The scan stops at own_end, so mirrors already added to this column are not mirrored
            // again; diagonal entries stay single.
            const bl_index i = Ai[p];
            if (i == j) continue;
            const bl_index q = fill[i]++;
            Ai[q] = j;
            Ax[q] = negated ? -Ax[p] : Ax[p];
        }
}

void source_error(const std::string& path, const bf::FormatError& error) {
    switch (error.fault) {
        case bf::Fault::cannot_open:
            file_error(path, 0, std::string("cannot open: ") + std::strerror(error.error_number));
        case bf::Fault::cannot_read:
            file_error(path, 0, std::string("cannot read: ") + std::strerror(error.error_number));
        case bf::Fault::is_directory: file_error(path, 0, "is a directory");
        case bf::Fault::is_device: file_error(path, 0, "is a device, not a file");
        case bf::Fault::line_too_long:
            file_error(path, error.line, "line longer than " + std::to_string(error.number) + " bytes");
        case bf::Fault::too_large: file_error(path, error.line, bf::too_large_message(error));
        default: file_error(path, error.line, "unreadable");
    }
}

LoadedMatrix read_matrix_file(const std::string& path, Progress& progress, const MemoryBudget& budget) {
    progress.stage("reading " + path);
    LoadedMatrix loaded;
    try {
        bf::TextSource source(path);
        const std::string_view start = source.peek(banner.size());
        if (start.empty()) {
            if (is_matrix_market_name(path))
                file_error(path, 1, "empty file: a Matrix Market file starts with its %%MatrixMarket header");
            warn(path + ": empty file, read as a 0-by-0 matrix");
        }
        // The content decides, not the name: a .mtx file without the banner is read as triplets.
        // Only the Matrix Market reader is given the symmetry field to fill.
        const bool market = starts_with_matrix_market_banner(start);
        loaded.format = market ? "matrix market" : "triplet";
        loaded.matrix = market ? read_matrix_market(path, source, progress, budget, &loaded.symmetry)
                               : read_triplet_text(path, source, progress, budget);
    } catch (const ToolError&) {
        // Passed on unchanged and caught ahead of the general handler, so a finished message keeps
        // its wording and exit status.
        throw;
    } catch (const bf::FormatError& error) {
        source_error(path, error);
    } catch (const std::bad_alloc&) {
        computation_error(path + ": out of memory while reading the matrix");
    } catch (const std::exception& error) {
        computation_error(path + ": cannot read the matrix: " + error.what());
    }
    progress.finish();
    return loaded;
}

}  // namespace brellis_tool
