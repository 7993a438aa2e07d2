% Factor rows of new samples (lrk_hist_extend, lrk_hist_pair_extend) in the real host.
1;

% s < 0 stands for lrk_hist and lrk_hist_extend, s >= 0 for the pair forms.
function [G, P, rank] = factor_of(X, gamma, eta, r, s)
  if s < 0
    [G, P, rank] = lrk_hist(X, gamma, eta, r);
  else
    [G, P, rank] = lrk_hist_pair(X, gamma, eta, r, s);
  end
end

function F = extend_of(Y, X, gamma, G, P, s)
  if s < 0
    F = lrk_hist_extend(Y, X, gamma, G, P);
  else
    F = lrk_hist_pair_extend(Y, X, gamma, G, P, s);
  end
end

% The kernel between the columns of Y and of X, cut from the two-input kernel of
% both sets together.
function K = cross_kernel(Y, X, gamma, s)
  Z = [Y X];
  if s < 0
    K = hist_kernel(Z, gamma);
  else
    s = fix(s);
    K = (hist_kernel(Z(s+1:end, :), gamma) + hist_kernel(Z(1:s, :), gamma)) * 0.5;
  end
  m = columns(Y);
  K = K(1:m, m+1:end);
end

function X = histograms(d, n)
  X = rand(d, n);
  X = X ./ sum(X, 1);
end

rand('seed', 11);

% Training samples come back with their rows of G: bit for bit for the samples that
% were never pivoted and, for the pivots, below the diagonal (the same operations in
% the same order); the pivots' diagonal and the zeros above it only up to rounding.
% Extending X itself in its own order checks that row i of F belongs to column i.
X = histograms(6, 40);
X(:, 5:5:end) = X(:, 3:5:end-2);                   % repeated samples: ties, zero residuals
Z = floor(4 * rand(5, 60));
cases = {
  % X, gamma, eta, r, s
  X, 0.9, 1e-6, 40, -1                             % stops on the tolerance
  X, 0.9, 1e-6, 40, 2
  histograms(12, 50), 2, 0, 9.5, -1                % stops at rank 9, G wider than the rank
  histograms(12, 50), 2, 0, 9.5, 5.7               % split 5.7 taken as 5
  histograms(12, 50), 2, 0, 9, 0                   % an empty block at either end
  histograms(12, 50), 2, 0, 9, 12
  Z, 0.1, 0.5, 60, -1                               % raw counts with zero bins
  Z, 0.1, 0.5, 60, 3
};
for c = 1:rows(cases)
  [X, gamma, eta, r, s] = cases{c, :};
  what = sprintf('case %d', c);
  [G, P, rank] = factor_of(X, gamma, eta, r, s);
  assert(rank > 3 && rank < columns(X), what);
  F = extend_of(X, X, gamma, G, P, s);
  F = F(P, :);
  assert(isequal(size(F), size(G)), what);
  assert(same_bits(G(rank+1:end, :), F(rank+1:end, :)), what);
  below = logical(tril(ones(size(G)), -1));
  below(rank+1:end, :) = false;
  assert(same_bits(G(below), F(below)), what);
  assert(max(max(abs(F - G))) < 1e-13, what);
  assert(all(all(F(:, rank+1:end) == 0)), what);
end

% New samples: F * G' approaches their kernel with the training samples as the rank
% grows, and reaches it at full rank. The residual diagonal of each new sample,
% 1 - |f|^2, only falls as pivots are added.
X = histograms(8, 60);
Y = histograms(8, 25);
for s = [-1 3]
  K = cross_kernel(Y, X, 1.5, s);
  previous = Inf;
  residual = ones(25, 1);
  for r = [1 2 4 8 16 32 60]
    [G, P] = factor_of(X, 1.5, 0, r, s);
    F = extend_of(Y, X, 1.5, G, P, s);
    err = norm(K(:, P) - F * G.', 'fro');
    assert(err < previous, sprintf('rank %d, split %d', r, s));
    assert(all(1 - sum(F.^2, 2) <= residual + 1e-12), sprintf('rank %d, split %d', r, s));
    previous = err;
    residual = 1 - sum(F.^2, 2);
  end
  assert(err < 1e-9 * norm(K, 'fro'), sprintf('full rank, split %d', s));
end

% The rank is read from G: the columns before the first diagonal entry that is not
% positive. Columns from there on are zero, and the ones before are unchanged.
X = histograms(7, 30);
Y = histograms(7, 6);
for s = [-1 4]
  [G, P] = factor_of(X, 1, 0, 8, s);
  F = extend_of(Y, X, 1, G, P, s);
  assert(all(diag(G) > 0));
  for stop = {0, -1e-300, NaN}
    H = G;
    H(5, 5) = stop{1};
    H(6:end, 6:end) = 1;                           % entries past the rank are not read
    E = extend_of(Y, X, 1, H, P, s);
    assert(isequal(size(E), [6 8]) && isequal(E(:, 1:4), F(:, 1:4)) && all(all(E(:, 5:8) == 0)));
  end
  H = G;
  H(1, 1) = 0;
  assert(isequal(extend_of(Y, X, 1, H, P, s), zeros(6, 8)));
  % Only the first element of gamma counts; the pivot order may be a column.
  assert(isequal(extend_of(Y, X, [1 7], G, P, s), F));
  assert(isequal(extend_of(Y, X, 1, G, P.', s), F));
end

% Sizes at the edges: no new samples, no training samples, no columns, no features.
X = histograms(4, 9);
for s = [-1 2]
  [G, P] = factor_of(X, 1, 0, 3, s);
  assert(isequal(size(extend_of(zeros(4, 0), X, 1, G, P, s)), [0 3]));
  assert(isequal(extend_of(X, X, 1, zeros(9, 0), P, s), zeros(9, 0)));
  [G, P] = factor_of(zeros(4, 0), 1, 0, 3, s);
  assert(isequal(extend_of(X, zeros(4, 0), 1, G, P, s), zeros(9, 3)));
end
for s = [-1 0]
  [G, P] = factor_of(zeros(0, 5), 1, 0, 3, s);    % a kernel of ones: rank 1
  assert(isequal(extend_of(zeros(0, 2), zeros(0, 5), 1, G, P, s), [1 0 0; 1 0 0]));
end

% Sparse Y and X give the bits of their full() forms.
rand('seed', 23);
S = sprand(200, 120, 0.03); T = sprand(200, 9, 0.05);
[G, P] = lrk_hist(S, 0.7, 0, 30);
assert(same_bits(lrk_hist_extend(T, S, 0.7, G, P), lrk_hist_extend(full(T), full(S), 0.7, G, P)));
assert(same_bits(lrk_hist_extend(full(T), S, 0.7, G, P), lrk_hist_extend(T, full(S), 0.7, G, P)));
assert(same_bits(lrk_hist_extend(sparse(200, 3), S, 0.7, G, P), lrk_hist_extend(zeros(200, 3), full(S), 0.7, G, P)));
[G, P] = lrk_hist_pair(S, 0.7, 0, 30, 80);
assert(same_bits(lrk_hist_pair_extend(T, S, 0.7, G, P, 80), ...
                 lrk_hist_pair_extend(full(T), full(S), 0.7, G, P, 80)));

% The compiled extensions against the interpreted code they replaced
% (reference_extend), bit for bit, on every vector path: sizes that leave partial
% blocks of new samples and passes of pivots, zero bins, ranks below and at the
% width of G, raw counts and a pivot block that starts the substitution at once.
paths = {'plain', 'avx2', 'avx512'};
previous_path = getenv('MEXTOOLBOX_SIMD');
X = histograms(9, 70);
Z = floor(5 * rand(6, 45));
Y = histograms(9, 77); Y(Y < 0.05) = 0;
W = floor(5 * rand(6, 33));
cases = {
  % training samples, new samples, gamma, eta, r, s
  X, Y, 1.7, 0, 37, -1
  X, Y, 1.7, 0, 37, 4
  X, Y(:, 1:3), 0.4, 1e-3, 70, -1                % to the tolerance, G wider than the rank
  X, Y(:, 1:3), 0.4, 1e-3, 70, 0
  Z, W, 0.05, 0, 45, -1                           % every sample pivoted
  Z, W, 0.05, 0, 45, 6
  X, X(:, end:-1:1), 2, 0, 1, 9
};
for c = 1:rows(cases)
  [X, Y, gamma, eta, r, s] = cases{c, :};
  [G, P] = factor_of(X, gamma, eta, r, s);
  expected = reference_extend(Y, X, gamma, G, P, s);
  for p = 1:numel(paths)
    setenv('MEXTOOLBOX_SIMD', paths{p});
    assert(same_bits(expected, extend_of(Y, X, gamma, G, P, s)), sprintf('case %d, %s path', c, paths{p}));
  end
end
setenv('MEXTOOLBOX_SIMD', previous_path);

% Each row depends on its own sample only. Before, new samples equal bit for bit to
% the pivots' samples took the kernel matrix's unit diagonal: a pivot with a NaN
% feature, extended alone, gave 1 where it gives NaN among other samples. Now its row
% is NaN either way.
X = histograms(5, 20);
X(2, 1) = NaN;                                     % the first pivot: rank 1
for s = [-1 2]
  [G, P, rank] = factor_of(X, 1, 0, 4, s);
  assert(rank == 1, sprintf('split %d', s));
  alone = extend_of(X(:, 1), X, 1, G, P, s);
  among = extend_of(X(:, [1 2]), X, 1, G, P, s);
  assert(isnan(alone(1)) && same_bits(alone, among(1, :)), sprintf('split %d', s));
  before = reference_extend(X(:, 1), X, 1, G, P, s);
  assert(before(1) == 1, sprintf('split %d', s));
end

% The factor must belong to X, gamma (and s): its first column is checked, bit for
% bit, against the kernel column of X(:, P) with the first pivot. A factor of rank 0
% has no such column and gives zeros.
X = histograms(6, 15);
Y = histograms(6, 4);
[G, P] = lrk_hist(X, 1, 0, 3);
[H, Q] = lrk_hist_pair(X, 1, 0, 3, 2);
not_factor = 'G is not a factor of these samples and this kernel: its first column differs from the kernel of X(:, P) with its first pivot. Give the X, gamma and factor of one call.';
not_pair_factor = strrep(not_factor, 'X, gamma and', 'X, gamma, s and');
T = G; T(7, 1) = T(7, 1) * (1 + eps);
refused = {
  % module, inputs, message
  'lrk_hist_extend', {Y, X, 1 + eps, G, P}, not_factor             % another gamma
  'lrk_hist_extend', {Y, X, 1, T, P}, not_factor                   % one entry off by one unit
  'lrk_hist_extend', {Y, X(:, [1:6 8 7 9:15]), 1, G, P}, not_factor   % other samples
  'lrk_hist_extend', {Y, X, 1, H, Q}, not_factor                   % the two-block kernel's factor
  'lrk_hist_pair_extend', {Y, X, 1, H, Q, 3}, not_pair_factor      % another split
  'lrk_hist_pair_extend', {Y, X, 1, G, P, 2}, not_pair_factor      % the one-block kernel's factor
  'lrk_hist_pair_extend', {Y, X, 0.5, H, Q, 2}, not_pair_factor
};
for k = 1:rows(refused)
  [name, inputs, message] = refused{k, :};
  err = expect_rejected(message, 1, name, inputs{:});
  assert(strcmp(err.identifier, ['mextoolbox:' name ':value']));
end
assert(isequal(lrk_hist_extend(Y, X, 7, zeros(15, 3), P), zeros(4, 3)));

% Bad input is rejected with an identifier and a message before anything is computed.
X = histograms(3, 5);
[G, P] = lrk_hist(X, 1, 0, 2);
Y = rand(3, 4);
notDouble = ' should be a real dense double array.';
samplesNotDouble = ' should be a real double array, full or sparse.';
bad = {
  % inputs, reason, message
  {Y, X, 1, G}, 'nargin', 'NAME needs at least N inputs: Y, X, gamma, G and P.'
  {single(Y), X, 1, G, P}, 'class', ['Y' samplesNotDouble]
  {Y, complex(X, 1), 1, G, P}, 'class', ['X' samplesNotDouble]
  {Y, sparse(complex(X, 1)), 1, G, P}, 'class', ['X' samplesNotDouble]
  {Y, X, int32(1), G, P}, 'class', ['gamma' notDouble]
  {Y, X, 1, sparse(G), P}, 'class', ['G' notDouble]
  {Y, X, 1, G, int32(P)}, 'class', ['P' notDouble]
  {rand(3, 2, 2), X, 1, G, P}, 'size', 'Y should be a matrix (two dimensions).'
  {Y, X, 1, G, reshape(P, 1, 1, 5)}, 'size', 'P should be a matrix (two dimensions).'
  {Y, X, [], G, P}, 'value', 'gamma should not be empty.'
  {rand(4, 4), X, 1, G, P}, 'size', 'Y has 4 rows but X has 3: both need one feature per row.'
  {Y, X, 1, G(1:4, :), P}, 'size', 'G has 4 rows but X has 5 columns: G must be the factor of X.'
  {Y, X(:, 1:4), 1, G, P}, 'size', 'G has 5 rows but X has 4 columns: G must be the factor of X.'
  {Y, X, 1, G, P(1:4)}, 'size', 'P must be a vector of 5 elements, one for each column of X.'
  {Y, X, 1, G, [P; P]}, 'size', 'P must be a vector of 5 elements, one for each column of X.'
  {Y, X, 1, G, [1 2 3 4 4]}, 'value', 'P must be a permutation of 1..5 (the pivot order of the factor).'
  {Y, X, 1, G, [0 1 2 3 4]}, 'value', 'P must be a permutation of 1..5 (the pivot order of the factor).'
  {Y, X, 1, G, [1 2 3 4 5.5]}, 'value', 'P must be a permutation of 1..5 (the pivot order of the factor).'
  {Y, X, 1, G, [1 2 NaN 4 5]}, 'value', 'P must be a permutation of 1..5 (the pivot order of the factor).'
};
for k = 1:rows(bad)
  [inputs, reason, message] = bad{k, :};
  names = {'lrk_hist_extend', 'lrk_hist_pair_extend'};
  for t = 1:2
    if strcmp(reason, 'nargin')
      text = strrep(strrep(message, 'NAME', names{t}), 'N inputs', sprintf('%d inputs', 4 + t));
      if t == 2, text = strrep(text, 'G and P.', 'G, P and s.'); inputs = inputs(1:end-1); end
    else
      text = message;
      if t == 2, inputs{end + 1} = 1; end
    end
    err = expect_rejected(text, 1, names{t}, inputs{:});
    assert(strcmp(err.identifier, ['mextoolbox:' names{t} ':' reason]), err.identifier);
  end
end
err = expect_rejected('lrk_hist_extend returns one output.', 2, 'lrk_hist_extend', Y, X, 1, G, P);
assert(strcmp(err.identifier, 'mextoolbox:lrk_hist_extend:nargout'));
[G, P] = lrk_hist_pair(X, 1, 0, 2, 1);
split_message = 's should be a split index from 0 to 3, the number of rows of X.';
bad = {
  % inputs, reason, message
  {Y, X, 1, G, P, []}, 'class', 's should be a real dense double scalar.'
  {Y, X, 1, G, P, int32(1)}, 'class', 's should be a real dense double scalar.'
  {Y, X, 1, G, P, -1}, 'value', split_message
  {Y, X, 1, G, P, 4}, 'value', split_message
  {Y, X, 1, G, P, NaN}, 'value', split_message
};
for k = 1:rows(bad)
  [inputs, reason, message] = bad{k, :};
  err = expect_rejected(message, 1, 'lrk_hist_pair_extend', inputs{:});
  assert(strcmp(err.identifier, ['mextoolbox:lrk_hist_pair_extend:' reason]), err.identifier);
end

% Two outputs are refused by the pair form too.
[G, P] = lrk_hist_pair(X, 1, 0, 2, 1);
err = expect_rejected('lrk_hist_pair_extend returns one output.', 2, 'lrk_hist_pair_extend', Y, X, 1, G, P, 1);
assert(strcmp(err.identifier, 'mextoolbox:lrk_hist_pair_extend:nargout'));

% F must fit in 2^31 - 1 elements, checked before it is allocated: samples without
% features (0 rows) make an empty Y of any width.
[G, P] = lrk_hist(zeros(0, 5), 1, 0, 2);
err = expect_rejected('The result would have 1073741824 rows and 2 columns; at most 2147483647 elements are supported.', ...
                      1, 'lrk_hist_extend', zeros(0, 2^30), zeros(0, 5), 1, G, P);
assert(strcmp(err.identifier, 'mextoolbox:lrk_hist_extend:size'), err.identifier);

% The work space follows the rank, not G's columns: a factor of 100 samples asked for
% 40000 columns (rank at most 100) extends 5 new samples, under 4 GiB of address space
% where 40000^2 doubles (12.8 GB) would be refused.
X = rand(8, 100); Y = rand(8, 5);
[G, P, k] = lrk_hist(X, 1, 0, 40000);
F = lrk_hist_extend(Y, X, 1, G, P);
E = lrk_hist_extend(Y, X, 1, G(:, 1:k), P);
assert(isequal(size(F), [5 40000]) && same_bits(F(:, 1:k), E) && all(all(F(:, k+1:end) == 0)));

disp('test_lrk_extend: all checks passed');
