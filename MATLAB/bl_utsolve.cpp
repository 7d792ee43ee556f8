// The bl_utsolve plug-in: x = U'\b for sparse upper triangular U; b dense.
#include "mex.h"
#include "triangular_plugin.h"

namespace {

const bl_plugin kPlugin = {
    "Usage: x = bl_utsolve(U,b)",
    bl_upper_transpose_solve,
    BL_PLUGIN_RHS_FULL_ONLY,
    BL_PLUGIN_UPPER,
};

}  // namespace

// The plug-in's only export; every other symbol stays local to it.
extern "C" __attribute__((visibility("default"))) void mexFunction(int nargout, mxArray* pargout[],
                                                                   int nargin, const mxArray* pargin[]) {
    bl_plugin_run(&kPlugin, nargout, pargout, nargin, pargin);
}
