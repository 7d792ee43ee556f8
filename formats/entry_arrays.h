// The entries of a matrix as they are read, in flat arrays from the caller's allocator, and their
// stable reordering by column in place, so that the arrays can become the matrix's own.
#ifndef BRELLIS_FORMATS_ENTRY_ARRAYS_H
#define BRELLIS_FORMATS_ENTRY_ARRAYS_H

#include <cstddef>

namespace brellis_formats {

// The allocator of the arrays that a reader hands on: the library's, the runtime's or the C library's.
// Its functions are asked only for 1 to most_elements elements whose bytes fit a size_t, so an adapter
// passes the request on as it stands. resize keeps the old block valid when it fails; allocate and
// resize return null on failure; release takes null.
struct Allocator {
    void* (*allocate)(std::size_t count, std::size_t size);
    void* (*resize)(void* block, std::size_t count, std::size_t size);
    void (*release)(void* block);
    std::size_t most_elements;
};

Allocator c_allocator();

// Row and column indices (0-based), real parts and, when asked for, imaginary parts, entry k at
// position k of each array. Arrays grow by half their capacity, so that the room held and not used
// stays below what the returned matrix holds; a failed growth raises std::bad_alloc.
class EntryArrays {
public:
    EntryArrays(const Allocator& allocator, bool values, bool imaginary);
    ~EntryArrays();
    EntryArrays(const EntryArrays&) = delete;
    EntryArrays& operator=(const EntryArrays&) = delete;

    // The capacity that a full capacity grows to.
    static std::size_t grown(std::size_t capacity) { return capacity < 1024 ? 1024 : capacity + capacity / 2; }

    // Room for at least capacity entries in all.
    void reserve(std::size_t capacity);
    void add(int row, int col, double re, double im) {
        if (count_ == capacity_) reserve(grown(capacity_));
        rows_[count_] = row;
        cols_[count_] = col;
        if (re_) re_[count_] = re;
        if (im_) im_[count_] = im;
        count_ += 1;
    }

    std::size_t count() const { return count_; }
    std::size_t capacity() const { return capacity_; }
    int* rows() { return rows_; }
    int* cols() { return cols_; }
    double* re() { return re_; }
    double* im() { return im_; }

    // Reorders the entries by column, keeping their order within each column, and writes the column
    // pointers (n+1) to colptr; the column array is released. Row indices and values are moved in place
    // along the cycles of the permutation, so no second copy of the entries is ever held.
    void order_by_column(int* colptr, int n);

    // Keeps the first count entries and trims the arrays to them; a failed trim keeps the larger blocks.
    void keep_first(std::size_t count);
    // A block of count elements from the arrays' allocator, released with release(); std::bad_alloc
    // when it cannot be had.
    void* workspace(std::size_t count, std::size_t size) const;
    void release(void* block) const { allocator_.release(block); }

    // Hands the arrays to the caller, who frees them with the same allocator; null for those not kept.
    int* release_rows();
    double* release_re();
    double* release_im();

private:
    Allocator allocator_;
    bool values_;
    bool imaginary_;
    int* rows_ = nullptr;
    int* cols_ = nullptr;
    double* re_ = nullptr;
    double* im_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace brellis_formats

#endif
