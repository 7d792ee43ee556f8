// A test plug-in: its first input, a scalar, picks what it does with its slots, memory and errors.
//   1: returns its second input itself          2: allocates, then fails with "probe failed"
//   3: returns nothing                          4: stores k+1 in every slot k and prints a line
//   5: returns the class of its second input    other: fails with "unknown mode"
#include "mex.h"

namespace {

mxArray* scalar(double value) {
    mxArray* array = mxCreateDoubleMatrix_700(1, 1, mxREAL);
    if (!array) mexErrMsgTxt("out of memory");
    mxGetPr(array)[0] = value;
    return array;
}

}  // namespace

extern "C" void mexFunction(int nargout, mxArray* pargout[], int nargin, const mxArray* pargin[]) {
    if (nargin < 1 || mxIsSparse(pargin[0]) || mxGetNumberOfElements(pargin[0]) != 1)
        mexErrMsgTxt("first input must be a mode");
    const int mode = static_cast<int>(mxGetPr(pargin[0])[0]);
    const int slots = nargout > 1 ? nargout : 1;
    switch (mode) {
        case 1: pargout[0] = const_cast<mxArray*>(pargin[1]); return;
        case 2:
            mxMalloc(64);
            mxCreateSparse_700(5, 5, 10, mxREAL);
            mexErrMsgTxt("probe failed");
        case 3: return;
        case 4:
            for (int k = 0; k < slots; ++k) pargout[k] = scalar(k + 1);
            mexPrintf("probe filled %d slots\n", slots);
            return;
        case 5: pargout[0] = scalar(mxGetClassID(pargin[1])); return;
        default: mexErrMsgTxt("unknown mode");
    }
}
