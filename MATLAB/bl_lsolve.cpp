// The bl_lsolve plug-in: x = L\b for sparse lower triangular L; b dense or sparse.
#include "mex.h"
#include "triangular_plugin.h"

namespace {

const bl_plugin kPlugin = {
    "Usage: x = bl_lsolve(L,b)",
    bl_lower_solve,
    BL_PLUGIN_RHS_FULL_OR_SPARSE,
    BL_PLUGIN_LOWER,
};

}  // namespace

// The plug-in's only export; every other symbol stays local to it.
extern "C" __attribute__((visibility("default"))) void mexFunction(int nargout, mxArray* pargout[],
                                                                   int nargin, const mxArray* pargin[]) {
    bl_plugin_run(&kPlugin, nargout, pargout, nargin, pargin);
}
