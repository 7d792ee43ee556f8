// Plug-in calls for the reliability suites: named argument sets, valid and invalid.
#ifndef BRELLIS_TESTS_RELIABILITY_ARGUMENT_SETS_H
#define BRELLIS_TESTS_RELIABILITY_ARGUMENT_SETS_H

#include <string>
#include <vector>

#include "plugin_support.h"

namespace bl_reliability {

// One call: the plug-in, the outputs asked for, the inputs (owned here), and what the call must give:
// an empty message for a solution, otherwise the host error's text.
struct ArgumentSet {
    std::string name;
    std::string plugin;
    int nargout = 1;
    std::vector<bl_plugin_test::Array> inputs;
    std::string error;
    std::vector<const mxArray*> input_pointers() const;
};

// Dense and sparse right-hand sides for every plug-in that takes them, and argument sets that each
// plug-in must refuse (counts, complexity, sparsity, class, shape).
std::vector<ArgumentSet> argument_sets();

}  // namespace bl_reliability

#endif
