%BL_LSOLVE  Solve L*x = b for a sparse lower triangular L.
%   X = BL_LSOLVE(L,B) solves L*X = B, where L is a real sparse square lower
%   triangular matrix and B is a real n-by-1 column, full or sparse.
%
%   Requirements on L: real, sparse and square, with the diagonal entry
%   stored first in every column (as MATLAB stores a lower triangular
%   matrix with sorted row indices). Entries above the diagonal are not
%   looked for; a zero or missing diagonal entry gives Inf or NaN.
%
%   A full B (real, double, n-by-1) gives a full X, computed in time
%   proportional to the entries of L. A sparse B gives a sparse X, computed
%   in time proportional to the arithmetic actually needed: its entries are
%   listed in the order the solve computed them (every entry before the
%   entries that depend on it), not in increasing row order, and entries
%   that cancel to zero are kept.
%
%   Example:
%      L = sparse([2 0 0; 1 1 0; 0 0 4]);
%      x = bl_lsolve(L, [2; 3; 8])           % x = [1; 2; 2]
%      x = bl_lsolve(L, sparse([0; 0; 8]))   % sparse, one entry: x(3) = 2
%
%   See also BL_USOLVE, BL_LTSOLVE, BL_UTSOLVE, MLDIVIDE.
