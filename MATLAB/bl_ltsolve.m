%BL_LTSOLVE  Solve L'*x = b for a sparse lower triangular L.
%   X = BL_LTSOLVE(L,B) solves L'*X = B without forming L', where L is a real
%   sparse square lower triangular matrix and B is a real full n-by-1 column
%   of class double. X is full.
%
%   Requirements on L: real, sparse and square, with the diagonal entry
%   stored first in every column. B must be full: a sparse B is refused with
%   "matrix must be full". A zero or missing diagonal entry gives Inf or NaN.
%   The time is proportional to the entries of L.
%
%   Example:
%      L = sparse([2 0 0; 1 1 0; 0 0 4]);
%      x = bl_ltsolve(L, [3; 1; 4])          % x = [1; 1; 1]
%
%   See also BL_LSOLVE, BL_USOLVE, BL_UTSOLVE, MLDIVIDE.
