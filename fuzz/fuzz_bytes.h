// The fuzz input, read a byte at a time by the harnesses that build their cases from it.
#ifndef BRELLIS_FUZZ_FUZZ_BYTES_H
#define BRELLIS_FUZZ_FUZZ_BYTES_H

#include <cstddef>
#include <cstdint>

// Past the input's end every byte is 0, so that a short input still describes a whole case.
struct Bytes {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool more() const { return at < size; }
};

#endif
