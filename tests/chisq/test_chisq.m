% Chi-square modules in the real host.
1;

function check_kernel_matches_plain_loop(X, gamma)
  K = hist_kernel(X, gamma);
  n = columns(X);
  R = zeros(n);
  for i = 1:n
    R(i, i) = 1;
    for j = i+1:n
      D = 0;
      for f = 1:rows(X)
        s = X(f, i) + X(f, j);
        if s == 0, q = 1; else, q = s; end
        t = X(f, i) - X(f, j);
        D = D + t * t / q;
      end
      R(j, i) = exp((-gamma) * D);
      R(i, j) = R(j, i);
    end
  end
  assert(isequal(size(K), [n n]));
  assert(all(typecast(K(:), 'uint64') == typecast(R(:), 'uint64')));
end

% Sizes at the edges.
assert(isequal(size(hist_kernel(zeros(3, 0), 1)), [0 0]));
assert(isequal(hist_kernel([0.5; 0.25], 1), 1));
assert(isequal(hist_kernel(zeros(0, 3), 2.5), ones(3)));

% Feature contributions: 1 & -1 give 4; -1 & -2 give -1/3; identical columns give 1.
K = hist_kernel([1 -1 -2 1; 0 0 0 0], 0.5);
assert(K(2, 1) == exp(-0.5 * 4));
assert(K(3, 2) == exp((-0.5) * (1 / -3)) && K(3, 2) > 1);
assert(K(4, 1) == 1);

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

% A matrix gamma uses its first element; extra inputs are ignored.
X = rand(6, 8);
assert(isequal(hist_kernel(X, [0.7 5; 6 7], 'extra'), hist_kernel(X, 0.7)));

% Bit-exact against the plain loop, and exactly symmetric.
rand('seed', 42);
X = rand(17, 23); X(rand(size(X)) < 0.2) = 0; X(1, 2) = -0.5;
check_kernel_matches_plain_loop(X, 0.8);
K = hist_kernel(X, 0.8);
assert(isequal(K, K.'));

% Bad input is rejected with a message, never a crash.
few = 'hist_kernel needs at least 2 inputs: X and gamma.';
notDouble1 = 'X should be a real dense double array.';
bad = {
  few, {}
  few, {rand(2)}
  notDouble1, {single(rand(2)), 1}
  notDouble1, {int32([1 2]), 1}
  notDouble1, {complex(rand(2), 1), 1}
  notDouble1, {sparse(rand(2)), 1}
  'gamma should not be empty.', {rand(2), []}
  'gamma should be a real dense double array.', {rand(2), single(1)}
  'X has 46341 columns; at most 46340 are supported.', {zeros(0, 46341), 1}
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
catch
end
assert(strcmp(lasterror().identifier, 'mextoolbox:hist_kernel:size'));
% No samples: an empty result, whatever the number of features.
assert(isequal(size(hist_kernel(zeros(7, 0), 1)), [0 0]));

disp('test_chisq: all checks passed');
