// The runtime's private records: block headers, array records and the scope of a running plug-in call.
#ifndef MEXHOST_RUNTIME_STATE_H
#define MEXHOST_RUNTIME_STATE_H

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "matrix.h"

namespace mexhost::detail {

struct CallScope;

// Every block handed out sits right behind one of these, so that freeing, reclaiming and handing a
// block to an array cost O(1) whatever the block's size. A block is in one of three states: listed in
// a call's scope (reclaimed when the call ends), owned by an array (freed with it), or neither
// (persistent, or obtained outside any call: freed only by mxFree).
struct alignas(16) Block {
    Block* prev;
    Block* next;
    CallScope* scope;  // the call whose list holds the block, or null
    mxArray* owner;    // the array one of whose data fields is this block, or null
    std::size_t bytes;
    std::uint32_t magic;
    bool persistent;
};

// What a running call must clean up when it ends, in either way.
struct CallScope {
    Block* blocks = nullptr;
    mxArray* arrays = nullptr;
    CallScope* outer = nullptr;
};

// Raised by mexErrMsgTxt and caught by the call wrapper, which unwinds the plug-in's frames.
class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Memory: raw blocks (counted live, not listed, not owned) and their lifecycle.
CallScope* current_scope();
void set_current_scope(CallScope* scope);
bool take_request();  // counts one allocation request; false when this one is to fail
void* new_block(std::size_t bytes, bool zeroed);
void free_block(void* payload);
Block* header_of(void* payload);
void list_in_scope(Block* block, CallScope* scope);
void unlist(Block* block);
// Gives the block to array, stored in *field; the block it replaces goes back to the running call.
void attach(mxArray* array, void** field, void* payload);

// Arrays: a created array is listed in the running call's scope until it is returned or destroyed.
void unlist_array(mxArray* array);
mxArray* duplicate_array(const mxArray* array);
std::size_t element_size(mxClassID class_id);  // 0 for a class without numeric data
mxArray* new_record(mxClassID class_id, bool sparse, int m, int n);
bool add_data(mxArray* array, void** field, std::size_t bytes);  // zeroed; nothing for 0 bytes

}  // namespace mexhost::detail

// The array record. Data fields are blocks owned by the array; sizes use the 32-bit index width.
struct mxArray_tag {
    mxClassID class_id;
    bool sparse;
    bool complex;  // kept apart from imag: an empty complex array has no imaginary block
    int m;
    int n;
    int nzmax;   // sparse arrays only
    void* real;  // m*n elements (full) or nzmax entries (sparse)
    void* imag;  // null when real
    int* jc;     // sparse: n+1 column pointers
    int* ir;     // sparse: nzmax row indices
    mxArray_tag* prev;
    mxArray_tag* next;
    mexhost::detail::CallScope* scope;
};

#endif
