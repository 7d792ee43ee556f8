// Reading a matrix from either file format and writing it in the format a file name asks for.
#ifndef BRELLIS_TOOL_MATRIX_FILE_H
#define BRELLIS_TOOL_MATRIX_FILE_H

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/entry_arrays.h"
#include "formats/format_error.h"
#include "formats/matrix_market.h"
#include "formats/text_source.h"
#include "handles.h"
#include "progress.h"

namespace brellis_tool {

// What a subcommand's stages need in all, reading included, in bytes a row, a column and an entry of
// the matrix: peaks measured on matrices led by each of the three, rounded up. A factorization's fill
// comes on top, so for a solve this is the least it needs.
struct StageNeeds {
    const char* command = nullptr;  // null: reading is all
    unsigned per_row = 0;
    unsigned per_column = 0;
    unsigned per_entry = 0;
};

// The bytes a file may make the tool use, and what the subcommand will need of them.
struct MemoryBudget {
    MemoryBudget(std::uint64_t bytes) : limit(bytes) {}  // reading only
    MemoryBudget(std::uint64_t bytes, const StageNeeds& needs) : limit(bytes), stages(needs) {}
    std::uint64_t limit;
    StageNeeds stages;
};

// The most entries one array of the library holds: its indices are bl_index.
constexpr long long most_entries = BL_INDEX_MAX;

using Symmetry = brellis_formats::Symmetry;

struct LoadedMatrix {
    Matrix matrix;       // compressed-column with values, repeated positions summed, both triangles
    std::string format;  // "matrix market" or "triplet"
    // What the file declared: general for a triplet file, symmetric or skew for a Matrix Market file
    // that stores one triangle.
    Symmetry symmetry = Symmetry::general;
};

// Matrix Market when the file starts with %%MatrixMarket, the triplet text format otherwise. The file
// must be a regular one; it is read as it is parsed. Malformed files raise a file error naming the
// path and line, and so do sizes (declared, or reached by a triplet file) whose reading or whose
// stages would need more than the budget's limit: refused before that memory is taken.
LoadedMatrix read_matrix_file(const std::string& path, Progress& progress, const MemoryBudget& budget);

// The two readers; both return the compressed matrix with repeated positions summed, as compressing
// the loader's triplet matrix and summing its duplicates would give it. A symmetric or skew-symmetric
// file's triangle is read once and mirrored into the matrix returned; declared, if given, receives what
// the banner said.
Matrix read_matrix_market(const std::string& path, brellis_formats::TextSource& source, Progress& progress,
                          const MemoryBudget& budget, Symmetry* declared);
Matrix read_matrix_market(const std::string& path, brellis_formats::TextSource& source, Progress& progress,
                          const MemoryBudget& budget);
Matrix read_triplet_text(const std::string& path, brellis_formats::TextSource& source, Progress& progress,
                         const MemoryBudget& budget);

// Entries read for the library: its allocator's blocks, handed to the matrix that assemble makes.
struct EntryList : brellis_formats::EntryArrays {
    EntryList();
};

// Refuses (a file error at line) sizes whose reading would need more than the budget's limit, or more
// entries than the library's 32-bit arrays hold; entries is the capacity reading will take.
void require_entry_memory(const std::string& path, long line, long long m, long long n, long long entries,
                          const MemoryBudget& budget);
// Refuses an m-by-n matrix of that many entries whose subcommand's stages would need more than the limit.
void require_stage_memory(const std::string& path, long line, long long m, long long n, long long entries,
                          const MemoryBudget& budget);
// The most entries an m-by-n matrix may have within the limit of the budget's stages (LLONG_MAX when
// entries cost them nothing).
long long stage_entry_room(long long m, long long n, const MemoryBudget& budget);
// The compressed m-by-n matrix of the entries, duplicates summed; the entries' arrays become its own.
Matrix assemble(const std::string& path, EntryList& entries, bl_index m, bl_index n);
// Makes a symmetric matrix (skew-symmetric with negated) whole from its lower triangle, in place:
// column j holds the triangle's column j, then the mirrors of its entries in row j left of the diagonal,
// by column. The arrays grow to the whole matrix's entries, never holding the triangle twice.
void add_other_triangle(const std::string& path, bl_matrix* A, bool negated);
// The file error for a fault of the file itself (opening, reading, a line too long, too large).
[[noreturn]] void source_error(const std::string& path, const brellis_formats::FormatError& error);

// Matrix Market (coordinate real general) for a name ending in .mtx, the triplet format otherwise.
// Returns the format written.
std::string write_matrix_file(const bl_matrix* A, const std::string& path);

bool is_matrix_market_name(const std::string& path);
bool starts_with_matrix_market_banner(std::string_view text);

}  // namespace brellis_tool

#endif
