/* The entry logic the four triangular-solve plug-ins share, driven by a descriptor of what differs. */
#ifndef BL_TRIANGULAR_PLUGIN_H
#define BL_TRIANGULAR_PLUGIN_H

#include "brellis.h"
#include "mex.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Which right-hand sides a plug-in takes. */
typedef enum bl_plugin_rhs {
    BL_PLUGIN_RHS_FULL_ONLY = 0,     /* a sparse one is refused as not full */
    BL_PLUGIN_RHS_FULL_OR_SPARSE = 1 /* a sparse one is solved as sparse, giving a sparse result */
} bl_plugin_rhs;

/* The triangle a plug-in's matrix holds, which is what the sparse solve is told. */
typedef enum bl_plugin_triangle { BL_PLUGIN_UPPER = 0, BL_PLUGIN_LOWER = 1 } bl_plugin_triangle;

/* What sets one plug-in apart from the other three. */
typedef struct bl_plugin {
    const char* usage;                                 /* raised for wrong argument counts */
    int (*dense_solve)(const bl_matrix* G, double* x); /* kernel for a dense right-hand side */
    bl_plugin_rhs rhs;
    bl_plugin_triangle triangle;
} bl_plugin;

/* Solves the plug-in's system for mexFunction's arguments and stores x in pargout[0] (also when
 * nargout is 0). Every argument error ends the call with one host error before any output exists. */
void bl_plugin_run(const bl_plugin* plugin, int nargout, mxArray* pargout[], int nargin,
                   const mxArray* pargin[]);

#ifdef __cplusplus
}
#endif

#endif /* BL_TRIANGULAR_PLUGIN_H */
