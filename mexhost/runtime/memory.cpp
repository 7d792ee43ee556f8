// The call's allocator: headed blocks, reclaim lists, persistence, ownership by arrays, failure injection.
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <limits>

#include "mex.h"
#include "mexhost/host.h"
#include "runtime/state.h"

namespace mexhost::detail {
namespace {

// A session keeps the memory its plug-in calls give back for the calls that follow, as a host's pooled
// allocator does: without this the C library maps every block of a few megabytes afresh and unmaps it
// on release, so a call taking 2n-entry workspaces would pay fresh page faults for them every time.
[[maybe_unused]] const bool retains_freed_memory = [] {
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    return true;
}();

constexpr std::uint32_t kLiveMagic = 0x6d786c76;  // written in every live header, cleared on free

CallScope* running_scope = nullptr;
long live_count = 0;
long request_count = 0;
long failure_countdown = 0;  // the request that brings it from 1 to 0 fails
bool failure_served = false;

// The data fields of an array that hold blocks it owns.
void** data_fields(mxArray* array, int k) {
    switch (k) {
        case 0: return &array->real;
        case 1: return &array->imag;
        case 2: return reinterpret_cast<void**>(&array->jc);
        default: return reinterpret_cast<void**>(&array->ir);
    }
}
constexpr int kDataFields = 4;

// Clears the owner's field that points at the block, so that destroying the owner cannot free it again.
void disown(Block* block, void* payload) {
    if (!block->owner) return;
    for (int k = 0; k < kDataFields; ++k) {
        void** field = data_fields(block->owner, k);
        if (*field == payload) *field = nullptr;
    }
    block->owner = nullptr;
}

// A block no array owns any more belongs to the running call again, unless it was made persistent.
void release_to_call(Block* block) {
    block->owner = nullptr;
    if (!block->persistent && running_scope) list_in_scope(block, running_scope);
}

}  // namespace

CallScope* current_scope() { return running_scope; }
void set_current_scope(CallScope* scope) { running_scope = scope; }

bool take_request() {
    ++request_count;
    if (failure_countdown > 0 && --failure_countdown == 0) {
        failure_served = true;
        return false;
    }
    return true;
}

void* new_block(std::size_t bytes, bool zeroed) {
    if (bytes > std::numeric_limits<std::size_t>::max() - sizeof(Block)) return nullptr;
    void* raw = zeroed ? std::calloc(1, sizeof(Block) + bytes) : std::malloc(sizeof(Block) + bytes);
    if (!raw) return nullptr;
    Block* block = static_cast<Block*>(raw);
    *block = Block{nullptr, nullptr, nullptr, nullptr, bytes, kLiveMagic, false};
    ++live_count;
    return block + 1;
}

Block* header_of(void* payload) { return static_cast<Block*>(payload) - 1; }

void free_block(void* payload) {
    if (!payload) return;
    Block* block = header_of(payload);
    unlist(block);
    disown(block, payload);
    block->magic = 0;
    std::free(block);
    --live_count;
}

void list_in_scope(Block* block, CallScope* scope) {
    unlist(block);
    block->scope = scope;
    block->prev = nullptr;
    block->next = scope->blocks;
    if (scope->blocks) scope->blocks->prev = block;
    scope->blocks = block;
}

void unlist(Block* block) {
    if (!block->scope) return;
    if (block->prev) block->prev->next = block->next;
    else block->scope->blocks = block->next;
    if (block->next) block->next->prev = block->prev;
    block->prev = block->next = nullptr;
    block->scope = nullptr;
}

void attach(mxArray* array, void** field, void* payload) {
    void* replaced = *field;
    *field = nullptr;
    if (replaced && replaced != payload) release_to_call(header_of(replaced));
    if (payload) {
        Block* block = header_of(payload);
        unlist(block);
        disown(block, payload);
        block->owner = array;
    }
    *field = payload;
}

}  // namespace mexhost::detail

using namespace mexhost::detail;

namespace {

// A block for the plug-in: one counted request, listed in the running call when there is one.
void* call_block(std::size_t bytes, bool zeroed) {
    if (!take_request()) return nullptr;
    void* payload = new_block(bytes, zeroed);
    if (payload && current_scope()) list_in_scope(header_of(payload), current_scope());
    return payload;
}

}  // namespace

extern "C" {

void* mxMalloc(size_t bytes) { return call_block(bytes, false); }

void* mxCalloc(size_t count, size_t size) {
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) {
        take_request();
        return nullptr;
    }
    return call_block(count * size, true);
}

void* mxRealloc(void* block, size_t bytes) {
    if (!block) return mxMalloc(bytes);
    if (!take_request()) return nullptr;
    if (bytes > std::numeric_limits<std::size_t>::max() - sizeof(Block)) return nullptr;
    Block* old_header = header_of(block);
    // The links and the owner's field name the old address; they are mended after the move.
    Block* moved = static_cast<Block*>(std::realloc(old_header, sizeof(Block) + bytes));
    if (!moved) return nullptr;
    void* payload = moved + 1;
    moved->bytes = bytes;
    if (moved != old_header) {
        if (moved->scope) {
            if (moved->prev) moved->prev->next = moved;
            else moved->scope->blocks = moved;
            if (moved->next) moved->next->prev = moved;
        }
        if (moved->owner) {
            for (int k = 0; k < kDataFields; ++k) {
                void** field = data_fields(moved->owner, k);
                if (*field == block) *field = payload;
            }
        }
    }
    return payload;
}

void mxFree(void* block) { free_block(block); }

void mexMakeMemoryPersistent(void* block) {
    if (!block) return;
    Block* header = header_of(block);
    header->persistent = true;
    unlist(header);
}

}  // extern "C"

namespace mexhost {

long live_blocks() { return live_count; }
long allocations() { return request_count; }
void reset_allocations() { request_count = 0; }
void fail_allocation(long k) {
    failure_countdown = k > 0 ? k : 0;
    failure_served = false;
}
bool failure_injected() { return failure_served; }

}  // namespace mexhost
