// The host side of the runtime: calling plug-ins, loading them by name, the console, and test counters.
#ifndef MEXHOST_HOST_H
#define MEXHOST_HOST_H

#include <functional>
#include <string>
#include <vector>

#include "mex.h"

namespace mexhost {

using MexFunction = void (*)(int nargout, mxArray* pargout[], int nargin, const mxArray* pargin[]);
using EntryPoint = std::function<void(int nargout, mxArray* pargout[], int nargin, const mxArray* pargin[])>;

// What a plug-in call gave back. On success outputs holds max(nargout, 1) entries when the plug-in
// stored its first output (a plug-in may store it also when nargout is 0), else nargout entries; every
// one belongs to the caller (destroy_arrays). On failure outputs is empty and error holds the message.
struct CallResult {
    bool ok = false;
    std::vector<mxArray*> outputs;
    std::string error;
};

// Runs entry as one plug-in call with max(nargout, 1) output slots, all null on entry. When it ends,
// normally or through mexErrMsgTxt, every block and array it made is reclaimed except the persistent
// blocks and the arrays in requested output slots with what they own. A requested slot left empty
// fails the call with "One or more output arguments not assigned during call". An output that is not
// an array of this call (an input, or one array in two slots) is returned as a copy. The inputs stay
// the caller's.
CallResult call(const EntryPoint& entry, int nargout, const std::vector<const mxArray*>& inputs);

// The entry point of the plug-in NAME.mexa64 in the first directory of search_path that has one;
// the plug-in stays loaded for the life of the process. Null, with *error set, when there is none or
// it does not load.
MexFunction find_function(const std::string& name, const std::vector<std::string>& search_path, std::string* error);

void destroy_arrays(std::vector<mxArray*>& arrays);  // destroys each and empties the vector

// Everything a call could change in an array, as bytes: shape, class, complexity, capacity, the
// stored entries' indices and data. Two equal snapshots mean a plug-in left its input as it found it.
std::vector<unsigned char> array_bytes(const mxArray* A);

// Console: mexPrintf writes to standard output, or, while capture is on, to a buffer.
void capture_console(bool on);
std::string take_console();  // the captured text since the last take, then cleared

// Test counters. A live block is any block of the allocator or of an array (records included) not
// yet freed. The k-th allocation request from now (mxMalloc, mxCalloc, mxRealloc and each array
// creation, counted in one sequence; k >= 1) returns null; 0 disarms.
long live_blocks();
long allocations();  // requests since the last reset
void reset_allocations();
void fail_allocation(long k);
bool failure_injected();  // whether the armed failure has been served

}  // namespace mexhost

#endif
