%BL_USOLVE  Solve U*x = b for a sparse upper triangular U.
%   X = BL_USOLVE(U,B) solves U*X = B, where U is a real sparse square upper
%   triangular matrix and B is a real n-by-1 column, full or sparse.
%
%   Requirements on U: real, sparse and square, with the diagonal entry
%   stored last in every column (as MATLAB stores an upper triangular
%   matrix with sorted row indices). A zero or missing diagonal entry gives
%   Inf or NaN.
%
%   A full B (real, double, n-by-1) gives a full X, computed in time
%   proportional to the entries of U. A sparse B gives a sparse X, computed
%   in time proportional to the arithmetic actually needed: its entries are
%   listed in the order the solve computed them (every entry before the
%   entries that depend on it), not in increasing row order, and entries
%   that cancel to zero are kept.
%
%   Example:
%      U = sparse([2 1 0; 0 1 0; 0 0 4]);
%      x = bl_usolve(U, [3; 1; 8])           % x = [1; 1; 2]
%      x = bl_usolve(U, sparse([0; 1; 0]))   % sparse: rows 2, 1 in solve order
%
%   See also BL_LSOLVE, BL_LTSOLVE, BL_UTSOLVE, MLDIVIDE.
