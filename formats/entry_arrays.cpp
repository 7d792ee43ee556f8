// Growing entry arrays and their stable in-place ordering by column.
#include "formats/entry_arrays.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

namespace brellis_formats {

namespace {

void* c_allocate(std::size_t count, std::size_t size) { return std::malloc(count * size); }
void* c_resize(void* block, std::size_t count, std::size_t size) { return std::realloc(block, count * size); }
void c_release(void* block) { std::free(block); }

// The one place where requests are made fit for the adapters: a count of 0 is served as one element,
// so every array exists, and a count beyond the allocator's or a byte count beyond size_t is refused.
bool fits(const Allocator& allocator, std::size_t& count, std::size_t size) {
    if (count == 0) count = 1;
    return count <= allocator.most_elements && count <= SIZE_MAX / size;
}

template <class T>
T* resized(const Allocator& allocator, T* array, std::size_t capacity) {
    if (!fits(allocator, capacity, sizeof(T))) return nullptr;
    return static_cast<T*>(array ? allocator.resize(array, capacity, sizeof(T))
                                 : allocator.allocate(capacity, sizeof(T)));
}

template <class T>
void grow(const Allocator& allocator, T*& array, std::size_t capacity) {
    T* block = resized(allocator, array, capacity);
    if (!block) throw std::bad_alloc();
    array = block;
}

// A smaller block, or the old one when the allocator cannot give it.
template <class T>
void trim(const Allocator& allocator, T*& array, std::size_t capacity) {
    if (!array) return;
    if (T* block = resized(allocator, array, capacity)) array = block;
}

}  // namespace

Allocator c_allocator() { return {c_allocate, c_resize, c_release, SIZE_MAX}; }

EntryArrays::EntryArrays(const Allocator& allocator, bool values, bool imaginary)
    : allocator_(allocator), values_(values), imaginary_(imaginary) {}

EntryArrays::~EntryArrays() {
    allocator_.release(rows_);
    allocator_.release(cols_);
    allocator_.release(re_);
    allocator_.release(im_);
}

void EntryArrays::reserve(std::size_t capacity) {
    if (capacity == 0) capacity = 1;  // so that every array exists, even for no entries
    if (capacity <= capacity_) return;
    grow(allocator_, rows_, capacity);
    grow(allocator_, cols_, capacity);
    if (values_) grow(allocator_, re_, capacity);
    if (imaginary_) grow(allocator_, im_, capacity);
    capacity_ = capacity;
}

void EntryArrays::order_by_column(int* colptr, int n) {
    for (int j = 0; j <= n; ++j) colptr[j] = 0;
    for (std::size_t k = 0; k < count_; ++k) colptr[cols_[k] + 1] += 1;
    for (int j = 0; j < n; ++j) colptr[j + 1] += colptr[j];
    // Each entry's place, in reading order within its column; colptr[j] runs on to the start of
    // column j+1 meanwhile and is shifted back afterwards.
    int* place = cols_;
    for (std::size_t k = 0; k < count_; ++k) place[k] = colptr[place[k]]++;
    for (int j = n; j > 0; --j) colptr[j] = colptr[j - 1];
    colptr[0] = 0;
    // Follow each cycle of the permutation, marking a placed entry by flipping its place negative.
    for (std::size_t start = 0; start < count_; ++start) {
        if (place[start] < 0) continue;
        std::size_t k = start;
        int row = rows_[k];
        double re = re_ ? re_[k] : 0;
        double im = im_ ? im_[k] : 0;
        while (place[k] >= 0) {
            const std::size_t target = static_cast<std::size_t>(place[k]);
            place[k] = -1 - place[k];
            std::swap(row, rows_[target]);
            if (re_) std::swap(re, re_[target]);
            if (im_) std::swap(im, im_[target]);
            k = target;
        }
    }
    allocator_.release(cols_);
    cols_ = nullptr;
}

void EntryArrays::keep_first(std::size_t count) {
    if (count > count_) return;
    count_ = count;
    // Every array holds at least count entries now, trimmed or not; a count of 0 keeps one element.
    trim(allocator_, rows_, count);
    trim(allocator_, cols_, count);
    trim(allocator_, re_, count);
    trim(allocator_, im_, count);
    capacity_ = count;
}

void* EntryArrays::workspace(std::size_t count, std::size_t size) const {
    void* block = fits(allocator_, count, size) ? allocator_.allocate(count, size) : nullptr;
    if (!block) throw std::bad_alloc();
    return block;
}

int* EntryArrays::release_rows() { return std::exchange(rows_, nullptr); }
double* EntryArrays::release_re() { return std::exchange(re_, nullptr); }
double* EntryArrays::release_im() { return std::exchange(im_, nullptr); }

}  // namespace brellis_formats
