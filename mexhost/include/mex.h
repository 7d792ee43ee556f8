/* The plug-in half of the runtime: the entry point, error reporting, console output, persistence. */
#ifndef MEXHOST_MEX_H
#define MEXHOST_MEX_H

#include "matrix.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The one export of every plug-in: nargout outputs requested, max(nargout, 1) output slots (all null
 * on entry), nargin inputs. */
void mexFunction(int nargout, mxArray* pargout[], int nargin, const mxArray* pargin[]);

/* Ends the running plug-in call with this message for its caller; does not return. Plug-ins are C++
 * built with exceptions: the call unwinds through their frames. */
__attribute__((noreturn)) void mexErrMsgTxt(const char* message);

/* Formatted text to the host's console; returns the number of characters written. */
int mexPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* The block (from mxMalloc, mxCalloc or mxRealloc) is not reclaimed when the call ends. */
void mexMakeMemoryPersistent(void* block);

#ifdef __cplusplus
}
#endif

#endif /* MEXHOST_MEX_H */
