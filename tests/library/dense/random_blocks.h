// Column-major dense blocks of seeded random values in [-1, 1), the dense kernel tests' operands.
#ifndef BRELLIS_TESTS_RANDOM_BLOCKS_H
#define BRELLIS_TESTS_RANDOM_BLOCKS_H

#include <cstdint>
#include <random>
#include <vector>

#include "dense/dense_kernels.h"

namespace dense_test {

using Block = std::vector<double>;

inline Block random_block(bl_index rows, bl_index cols, uint32_t seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    Block b(static_cast<size_t>(rows) * cols);
    for (double& v : b) v = value(gen);
    return b;
}

}  // namespace dense_test

#endif
