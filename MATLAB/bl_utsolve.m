%BL_UTSOLVE  Solve U'*x = b for a sparse upper triangular U.
%   X = BL_UTSOLVE(U,B) solves U'*X = B without forming U', where U is a real
%   sparse square upper triangular matrix and B is a real full n-by-1 column
%   of class double. X is full.
%
%   Requirements on U: real, sparse and square, with the diagonal entry
%   stored last in every column. B must be full: a sparse B is refused with
%   "matrix must be full". A zero or missing diagonal entry gives Inf or NaN.
%   The time is proportional to the entries of U.
%
%   Example:
%      U = sparse([2 1 0; 0 1 0; 0 0 4]);
%      x = bl_utsolve(U, [2; 2; 4])          % x = [1; 1; 1]
%
%   See also BL_LSOLVE, BL_USOLVE, BL_LTSOLVE, MLDIVIDE.
