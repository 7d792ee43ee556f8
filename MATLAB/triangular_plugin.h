/* The entry logic the four triangular-solve plug-ins share, driven by a descriptor of what differs. */
#ifndef BL_TRIANGULAR_PLUGIN_H
#define BL_TRIANGULAR_PLUGIN_H

#include "brellis.h"
#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What sets one plug-in apart from the other three. */
typedef struct bl_plugin {
    const char* name;                                   /* the host function it provides */
    const char* usage;                                  /* raised for wrong argument counts */
    int (*dense_solve)(const bl_matrix* G, double* x);  /* kernel for a dense right-hand side */
    int sparse_rhs;  /* nonzero: a sparse right-hand side is solved as sparse; zero: it must be full */
    int lower;       /* triangle flag of the sparse solve: nonzero lower, zero upper */
} bl_plugin;

/* Solves the plug-in's system for mexFunction's arguments and stores x in pargout[0] (also when
 * nargout is 0). Every argument error ends the call with one host error before any output exists. */
void bl_plugin_run(const bl_plugin* plugin, int nargout, mxArray* pargout[], int nargin,
                   const mxArray* pargin[]);

#ifdef __cplusplus
}
#endif

#endif /* BL_TRIANGULAR_PLUGIN_H */
