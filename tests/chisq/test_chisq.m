% Chi-square modules in the real host.
1;

function v = plain_kernel(x, y, gamma)
  D = 0;
  for f = 1:numel(x)
    s = x(f) + y(f);
    if s == 0, q = 1; else, q = s; end
    t = x(f) - y(f);
    D = D + t * t / q;
  end
  v = exp((-gamma) * D);
end

function check_kernel_matches_plain_loop(X, gamma)
  K = hist_kernel(X, gamma);
  n = columns(X);
  R = zeros(n);
  for i = 1:n
    R(i, i) = 1;
    for j = i+1:n
      R(j, i) = plain_kernel(X(:, i), X(:, j), gamma);
      R(i, j) = R(j, i);
    end
  end
  assert(isequal(size(K), [n n]));
  assert(same_bits(K, R));
end

function check_cross_kernel_matches_plain_loop(X, Y, gamma)
  K = hist_kernel(X, gamma, Y);
  R = zeros(columns(X), columns(Y));
  for j = 1:columns(Y)
    for i = 1:columns(X)
      R(i, j) = plain_kernel(X(:, i), Y(:, j), gamma);
    end
  end
  assert(isequal(size(K), size(R)));
  assert(same_bits(K, R));
end

% Sizes at the edges.
assert(isequal(size(hist_kernel(zeros(3, 0), 1)), [0 0]));
assert(isequal(hist_kernel([0.5; 0.25], 1), 1));
assert(isequal(hist_kernel(zeros(0, 3), 2.5), ones(3)));

% (Each feature's contribution, 1 & -1 giving 4, is checked by hist_kernel's own %!
% tests, in both flavours.)

% gamma = 0, negative, +Inf.
X = [1 1 3; 2 2 1];
assert(isequal(hist_kernel(X, 0), ones(3)));
K = hist_kernel(X, -1);  assert(K(3, 1) > 1);
K = hist_kernel(X, Inf); assert(isnan(K(2, 1)) && K(3, 1) == 0 && isequal(diag(K), ones(3, 1)));

% NaN feature: its row and column are NaN, the diagonal stays 1.
X = rand(4, 5); X(3, 4) = NaN;
K = hist_kernel(X, 1);
assert(all(isnan(K([1:3 5], 4))) && all(isnan(K(4, [1:3 5]))) && K(4, 4) == 1);
assert(~any(any(isnan(K([1:3 5], [1:3 5])))));

% A matrix gamma uses its first element; inputs after the third are ignored.
X = rand(6, 8);
assert(isequal(hist_kernel(X, [0.7 5; 6 7]), hist_kernel(X, 0.7)));
assert(isequal(hist_kernel(X, [0.7 5; 6 7], X(:, 1:3), 'extra'), hist_kernel(X, 0.7, X(:, 1:3))));

% Bit-exact against the plain loop, and exactly symmetric.
rand('seed', 42);
X = rand(17, 23); X(rand(size(X)) < 0.2) = 0; X(1, 2) = -0.5;
check_kernel_matches_plain_loop(X, 0.8);
K = hist_kernel(X, 0.8);
assert(isequal(K, K.'));

% The cross kernel: bit-exact against the plain loop, NaN and negative values
% included, over sizes that leave remainders; with X itself it is the kernel matrix.
Y = rand(17, 13); Y(rand(size(Y)) < 0.2) = 0; Y(3, 4) = -2; Y(5, 6) = NaN;
check_cross_kernel_matches_plain_loop(X, Y, 0.8);
assert(same_bits(hist_kernel(X, 0.8, X), K));
assert(same_bits(hist_kernel(X, 0.8, X(:, end:-1:1)), K(:, end:-1:1)));
X(2, 3) = NaN;
assert(same_bits(hist_kernel(X, Inf, X), hist_kernel(X, Inf)));
assert(isequal(size(hist_kernel(rand(4, 3), 1, zeros(4, 0))), [3 0]));
assert(isequal(size(hist_kernel(zeros(4, 0), 1, rand(4, 3))), [0 3]));
assert(isequal(hist_kernel(zeros(0, 2), 1, zeros(0, 3)), ones(2, 3)));

% Sparse X and Y, from sparse() and sprand(), give the bits of full() in both forms,
% sparse by full and full by sparse included; so does full input with many zeros. The
% stored values include NaN, Inf, negative and subnormal ones, and a column is empty.
rand('seed', 3);
for density = [0.005 0.05 0.4]
  S = sprand(300, 40, density);
  T = sprand(300, 9, density);
  S(7, 2) = NaN; S(9, 3) = Inf; S(11, 5) = -2; S(13, 6) = 4.9e-324; S(:, 8) = 0;
  F = full(S); G = full(T);
  K = hist_kernel(F, 0.8);
  check_kernel_matches_plain_loop(F(:, 1:12), 0.8);
  assert(same_bits(hist_kernel(S, 0.8), K));
  C = hist_kernel(F, 0.8, G);
  assert(same_bits(hist_kernel(S, 0.8, T), C));
  assert(same_bits(hist_kernel(S, 0.8, G), C));
  assert(same_bits(hist_kernel(F, 0.8, T), C));
  assert(same_bits(hist_kernel(S, 0.8, S), K));
  assert(same_bits(hist_kernel(F, 0.8, S), K));
end
check_cross_kernel_matches_plain_loop(full(sprand(50, 6, 0.1)), full(sprand(50, 5, 0.1)), 0.3);
assert(isequal(hist_kernel(sparse(20, 6), 1), ones(6)));
assert(isequal(size(hist_kernel(sparse(20, 0), 1)), [0 0]));
assert(isequal(hist_kernel(sparse(4, 3), 1, sparse(4, 2)), ones(3, 2)));
% Sparse samples of 2147483647 rows that store few values give the bits of full() of
% the rows they store (the last S and T above, spread out in order), both forms; with
% no stored value or no column they are read like any zeros.
most = 2147483647;
place = (0:299)' * floor(most / 300) + 1;
[i, j, v] = find(S); tallS = sparse(place(i), j, v, most, size(S, 2));
[i, j, v] = find(T); tallT = sparse(place(i), j, v, most, size(T, 2));
assert(same_bits(hist_kernel(tallS, 0.8), K));
assert(same_bits(hist_kernel(tallS, 0.8, tallT), C));
assert(same_bits(hist_distance(tallS, tallT), hist_distance(F, G)));
P = sprand(300, 30, 0.05);
[i, j, v] = find(P);
assert(same_bits(hist_gamma(sparse(place(i), j, v, most, 30)), hist_gamma(full(P))));
assert(isequal(hist_kernel(sparse(most, 3), 1), ones(3)));
assert(isequal(hist_distance(sparse(most, 3), sparse(most, 2)), zeros(3, 2)));
assert(isequal(size(hist_distance(sparse(most, 0))), [0 0]));

% Bad input is rejected with a message, never a crash.
few = 'hist_kernel needs at least 2 inputs: X and gamma.';
notDouble1 = 'X should be a real double array, full or sparse.';
notDouble3 = 'Y should be a real double array, full or sparse.';
bad = {
  few, {}
  few, {rand(2)}
  notDouble1, {single(rand(2)), 1}
  notDouble1, {int32([1 2]), 1}
  notDouble1, {complex(rand(2), 1), 1}
  notDouble1, {sparse(complex(rand(2), 1)), 1}
  notDouble1, {sparse(rand(2) > 0.5), 1}
  'gamma should not be empty.', {rand(2), []}
  'gamma should be a real dense double array.', {rand(2), single(1)}
  'X has 46341 columns; at most 46340 are supported.', {zeros(0, 46341), 1}
  notDouble3, {rand(2), 1, single(rand(2))}
  notDouble3, {rand(2), 1, sparse(complex(rand(2), 1))}
  notDouble3, {rand(2), 1, complex(rand(2), 1)}
  notDouble3, {rand(2), 1, 'ab'}
  'Y should have 2 rows, as many as X.', {rand(2), 1, rand(3, 2)}
};
for k = 1:rows(bad)
  expect_rejected(bad{k, 1}, 1, 'hist_kernel', bad{k, 2}{:});
end
% Identifiers name the module and the cause.
err = expect_rejected('hist_kernel returns one output.', 2, 'hist_kernel', rand(2), 1);
assert(strcmp(err.identifier, 'mextoolbox:hist_kernel:nargout'));
err = expect_rejected(few, 1, 'hist_kernel', rand(2));
assert(strcmp(err.identifier, 'mextoolbox:hist_kernel:nargin'));
try
  hist_kernel(zeros(0, 46341), 1);
  error('test_chisq:accepted', 'hist_kernel(zeros(0, 46341), 1) was not refused');
catch err
  assert(strcmp(err.identifier, 'mextoolbox:hist_kernel:size'), err.message);
end
% No samples: an empty result, whatever the number of features.
assert(isequal(size(hist_kernel(zeros(7, 0), 1)), [0 0]));

disp('test_chisq: all checks passed');
