%LRK_HIST_PAIR  Low-rank factor of the mean of two block chi-square kernels.
%   [G, P, RANK, RATIO] = LRK_HIST_PAIR(X, GAMMA, ETA, R, S) splits the rows
%   (features) of the d-by-n matrix X at S into the blocks 1..S and S+1..d,
%   and factorises the kernel
%
%       K = (HIST_KERNEL(X(S+1:d, :), GAMMA) + HIST_KERNEL(X(1:S, :), GAMMA)) / 2
%
%   by pivoted incomplete Cholesky without forming it, exactly as LRK_HIST
%   does for one kernel: K(P, P) ~ G * G'. Outputs, ETA, R and the limits on
%   the inputs are those of LRK_HIST. Each block kernel entry is bit for bit
%   the one HIST_KERNEL gives for that block's rows. LRK_HIST_PAIR_EXTEND
%   gives the rows of new samples in the same factor.
%
%   S is the number of features in the first block, from 0 to d; only its
%   first element is used and it is truncated toward zero (2.9 gives 2). At
%   S = 0 or S = d one block is empty and its kernel is 1, so every entry is
%   (exp(-GAMMA * D) + 1) / 2 with D the distance over all features.
%
%   Example:
%       colour = rand(16, 500); texture = rand(24, 500);
%       X = [colour ./ sum(colour, 1); texture ./ sum(texture, 1)];
%       [G, P, rank] = lrk_hist_pair(X, 2, 1e-3, 60, 16)
%
%   See also LRK_HIST_PAIR_EXTEND, LRK_HIST, HIST_KERNEL.

%   Compiled module: this file holds its help text only.
error('lrk_hist_pair: the compiled module is not on the path; build the toolbox first.');
