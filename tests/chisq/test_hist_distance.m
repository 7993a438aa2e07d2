% hist_distance and hist_gamma in the real host.
1;

% The distance written from its definition, one term at a time in feature order.
function D = plain_distance(x, y)
  D = 0;
  for f = 1:numel(x)
    q = x(f) + y(f);
    if q == 0, q = 1; end
    t = x(f) - y(f);
    D = D + t * t / q;
  end
end

rand('seed', 7);
paths = {'plain', 'avx2', 'avx512'};
previous_path = getenv('MEXTOOLBOX_SIMD');

% Distances through exp are hist_kernel's entries, bit for bit, on every path; the
% diagonal is 0, the matrix exactly symmetric, and every entry is the plain loop's.
% Sizes leave partial groups and passes; zero bins, a negative value, NaN and Inf.
X = rand(19, 27); X(rand(size(X)) < 0.2) = 0; X(4, 5) = -0.5;
Y = rand(19, 14); Y(rand(size(Y)) < 0.2) = 0; Y(2, 3) = NaN; Y(7, 9) = Inf;
big = rand(40, 300);                              % more than one tile of samples
for p = 1:numel(paths)
  setenv('MEXTOOLBOX_SIMD', paths{p});
  for g = [0.3 1.7]
    D = hist_distance(X);
    K = hist_kernel(X, g);
    off = ~eye(27);
    assert(same_bits(exp((-g) * D(off)), K(off)), paths{p});
    assert(all(diag(D) == 0) && isequal(D, D.'), paths{p});
    C = hist_distance(X, Y);
    assert(same_bits(exp((-g) * C), hist_kernel(X, g, Y)), paths{p});
  end
  D = hist_distance(big);
  assert(same_bits(exp(-0.5 * D(~eye(300))), reshape(hist_kernel(big, 0.5)(~eye(300)), [], 1)), paths{p});
  assert(same_bits(hist_distance(big, big(:, 1:9)), D(:, 1:9)), paths{p});
end
setenv('MEXTOOLBOX_SIMD', previous_path);
R = zeros(27, 14);
for i = 1:27
  for j = 1:14
    R(i, j) = plain_distance(X(:, i), Y(:, j));
  end
end
assert(same_bits(hist_distance(X, Y), R));

% Large distances stay finite where -log of the kernel cannot: exp underflows.
D = hist_distance([0 1000; 1000 0]);
assert(D(1, 2) == 2000 && isequal(D, D.'));
assert(isinf(-log(hist_kernel([0 1000; 1000 0], 1)(1, 2))));

% Edges: no samples, no features.
assert(isequal(size(hist_distance(zeros(3, 0))), [0 0]));
assert(isequal(hist_distance(zeros(0, 3)), zeros(3)));
assert(isequal(size(hist_distance(rand(4, 3), zeros(4, 0))), [3 0]));

% Sparse X and Y, from sparse() and sprand(), give the bits of full() in both forms of
% hist_distance and in hist_gamma, on both of the modules' paths: NaN, a negative value
% and an empty column among the stored values. Past 2000 columns hist_gamma takes the
% same spaced columns of a sparse X as of a full one.
rand('seed', 5);
S = sprand(300, 40, 0.05); T = sprand(300, 9, 0.05);
S(7, 2) = NaN; S(11, 5) = -2; S(:, 8) = 0;
D = hist_distance(full(S)); C = hist_distance(full(S), full(T));
% hist_gamma refuses NaN and negative values; its bits are compared without them.
Sg = S; Sg(7, 2) = 0.5; Sg(11, 5) = 2; g = hist_gamma(full(Sg));
previous_choice = getenv('MEXTOOLBOX_CHISQ');
for chosen = {'sparse', 'dense'}
  setenv('MEXTOOLBOX_CHISQ', chosen{1});
  assert(same_bits(hist_distance(S), D), chosen{1});
  assert(same_bits(hist_distance(S, T), C), chosen{1});
  assert(same_bits(hist_distance(S, full(T)), C), chosen{1});
  assert(same_bits(hist_distance(full(S), T), C), chosen{1});
  assert(same_bits(hist_gamma(Sg), g), chosen{1});
end
setenv('MEXTOOLBOX_CHISQ', previous_choice);
W = sprand(20, 2300, 0.2);
assert(same_bits(hist_gamma(W), hist_gamma(full(W))));
assert(isequal(hist_distance(sparse(20, 3)), zeros(3)));

% hist_gamma is 1 / the mean distance over the pairs i < j: each column's distances to
% the later columns summed in order, then the column sums in order, divided once.
function g = plain_gamma(X)
  s = columns(X);
  total = 0;
  for i = 1:s
    column = 0;
    for j = i+1:s
      column = column + plain_distance(X(:, i), X(:, j));
    end
    total = total + column;
  end
  g = 1 / (total / (s * (s - 1) / 2));
end
cases = {rand(5, 2), rand(7, 9), floor(4 * rand(6, 41)), rand(12, 150)};
for c = 1:numel(cases)
  for p = 1:numel(paths)
    setenv('MEXTOOLBOX_SIMD', paths{p});
    assert(same_bits(plain_gamma(cases{c}), hist_gamma(cases{c})), sprintf('case %d, %s', c, paths{p}));
  end
end
setenv('MEXTOOLBOX_SIMD', previous_path);
% Past 2000 columns: 2000 evenly spaced ones, the first and the last among them.
X = rand(3, 4501);
taken = 1 + floor((0:1999) * 4500 / 1999);
assert(numel(unique(taken)) == 2000 && taken(end) == 4501);
assert(same_bits(hist_gamma(X(:, taken)), hist_gamma(X)));
assert(hist_gamma(X) ~= hist_gamma(X(:, 1:2000)));
assert(isinf(hist_gamma(ones(4, 3))));

% Rejections.
bad = {
  % module, inputs, reason, message
  'hist_distance', {}, 'nargin', 'hist_distance needs at least 1 input: X.'
  'hist_distance', {single(X)}, 'class', 'X should be a real double array, full or sparse.'
  'hist_distance', {sparse(X) > 0}, 'class', 'X should be a real double array, full or sparse.'
  'hist_distance', {zeros(0, 46341)}, 'size', 'X has 46341 columns; at most 46340 are supported.'
  'hist_distance', {sparse(0, 46341)}, 'size', 'X has 46341 columns; at most 46340 are supported.'
  'hist_distance', {rand(2), complex(rand(2), 1)}, 'class', 'Y should be a real double array, full or sparse.'
  'hist_distance', {rand(2), sparse(complex(rand(2), 1))}, 'class', 'Y should be a real double array, full or sparse.'
  'hist_distance', {rand(2), sparse(3, 2)}, 'size', 'Y should have 2 rows, as many as X.'
  'hist_gamma', {}, 'nargin', 'hist_gamma needs at least 1 input: X.'
  'hist_gamma', {int32(X)}, 'class', 'X should be a real double array, full or sparse.'
  'hist_gamma', {sparse(3, 1)}, 'size', 'X has 1 column; a mean distance needs at least 2.'
  'hist_gamma', {rand(3, 1)}, 'size', 'X has 1 column; a mean distance needs at least 2.'
  'hist_gamma', {zeros(3, 0)}, 'size', 'X has 0 columns; a mean distance needs at least 2.'
};
for k = 1:rows(bad)
  [name, inputs, reason, message] = bad{k, :};
  err = expect_rejected(message, 1, name, inputs{:});
  assert(strcmp(err.identifier, ['mextoolbox:' name ':' reason]), err.identifier);
end
err = expect_rejected('hist_gamma returns one output.', 2, 'hist_gamma', rand(2));
assert(strcmp(err.identifier, 'mextoolbox:hist_gamma:nargout'));

disp('test_hist_distance: all checks passed');
