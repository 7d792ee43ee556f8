// The four plug-ins as the tests, the reliability suite and the fuzz target know them: one row each.
#ifndef BRELLIS_TESTS_PLUGIN_DESCRIPTORS_H
#define BRELLIS_TESTS_PLUGIN_DESCRIPTORS_H

namespace bl_test {

struct PluginDescriptor {
    const char* name;   // the plug-in's file name and host function
    const char* usage;  // its message for wrong argument counts
    bool lower;         // takes a lower triangular matrix (else an upper one)
    bool transposed;    // solves G'*x = b (else G*x = b)
    bool sparse_rhs;    // solves a sparse b as sparse (else refuses it as not full)
};

inline constexpr PluginDescriptor kPluginDescriptors[] = {
    {"bl_lsolve", "Usage: x = bl_lsolve(L,b)", true, false, true},
    {"bl_usolve", "Usage: x = bl_usolve(U,b)", false, false, true},
    {"bl_ltsolve", "Usage: x = bl_ltsolve(L,b)", true, true, false},
    {"bl_utsolve", "Usage: x = bl_utsolve(U,b)", false, true, false},
};

}  // namespace bl_test

#endif
