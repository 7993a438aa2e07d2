% Row-wise modules in the real host.
1;

function Y = plain_l2unit(X)
  % Row by row: sum of squares in X's class, norm and reciprocal in double, the
  % reciprocal rounded to X's class, then the products.
  X = reshape(X, rows(X), []);
  Y = zeros(size(X), class(X));
  for i = 1:rows(X)
    s = zeros(1, 1, class(X));
    for j = 1:columns(X)
      s = s + X(i, j) * X(i, j);
    end
    r = cast(1 / sqrt(double(s)), class(X));
    for j = 1:columns(X)
      Y(i, j) = X(i, j) * r;
    end
  end
end

function D = plain_dotscale(A, B, C)
  M = rows(C); N = numel(C) / M;
  A = reshape(A(1:M*N), M, N); B = reshape(B(1:M*N), M, N); C = reshape(C, M, N);
  D = zeros(M, N, class(A));
  for i = 1:M
    s = zeros(1, 1, class(A));
    for k = 1:N
      s = s + A(i, k) * B(i, k);
    end
    for j = 1:N
      D(i, j) = C(i, j) * s;
    end
  end
end

% Worked values in double, for both double modules.
for f = {@l2unit, @l2unit_typed}
  l2 = f{1};
  assert(l2(49) == 1 - 2^-53 && l2(3) == 1);
  assert(same_bits([NaN 0 -0], l2([Inf 2 -3])));
  assert(same_bits([3 * (1/5), 4 * (1/5); NaN NaN; -5 * (1/13), 12 * (1/13)], l2([3 4; 0 0; -5 12])));
  assert(same_bits([NaN NaN NaN], l2([1 NaN 2])));
  assert(same_bits([0 0], l2([2^512 1])));
  assert(same_bits([1 2^-511], l2([2^511 1])));
  assert(same_bits([1 2^-64], l2([2^64 1])));
  % Squares that underflow leave a zero sum: elements times 1/0, NaN only for zeros.
  assert(same_bits([Inf -Inf NaN], l2([1e-170 -1e-170 0])));
  assert(same_bits([-0 3 * (1/5) 4 * (1/5)], l2([-0 3 4])));
end

% Worked values in single.
fifth = single(1/5);
assert(same_bits(single(1 - 2^-24), l2unit_typed(single(41))));
assert(same_bits(single([NaN NaN]), l2unit_typed(single([0 0]))));
assert(same_bits(single([NaN 0 -0]), l2unit_typed(single([Inf 2 -3]))));
assert(same_bits(single([0 0]), l2unit_typed(single([2^64 1]))));
assert(same_bits(single([Inf -Inf NaN]), l2unit_typed(single([1e-25 -1e-25 0]))));
assert(same_bits([3 * fifth, -0, 4 * fifth], l2unit_typed(single([3 -0 4]))));

% Row-dot scaling: worked rows in double for both double modules.
for f = {@dotscale, @dotscale_typed}
  ds = f{1};
  assert(same_bits([0 -0 0], ds([1e16 1 -1e16], [1 1 1], [2 -3 0.5])));
  assert(same_bits([-0 NaN 0], ds([2 -3 0], [3 2 5], [-5 Inf 7])));
  assert(same_bits([Inf -Inf NaN], ds([1e200 1 0], [1e200 1 1], [2 -3 0])));
  assert(same_bits([NaN NaN NaN], ds([1 NaN 1], [1 1 1], [1 2 3])));
  assert(same_bits([32 -16 0], ds([1 2 3], [4 5 6], [1 -0.5 0])));
end
% 2^24 + 1 rounds away in single, not in double.
a = [2^24 1 -2^24]; b = [1 1 1]; c = [2 -3 0.25];
assert(same_bits(single([0 -0 0]), dotscale_typed(single(a), single(b), single(c))));
assert(same_bits(c, dotscale_typed(a, b, c)));

% Bit-exact against the plain loops on random data, in both classes, with row counts
% on both sides of the kernels' block of 4096 rows.
rand('seed', 7); randn('seed', 7);
for shape = [1 1; 1 30; 25 1; 6 5; 4095 2; 4097 3; 8193 1]'
  M = shape(1); N = shape(2);
  X = randn(M, N) .* 2 .^ round(20 * rand(M, N) - 10);
  X(rand(M, N) < 0.05) = 0;
  assert(same_bits(plain_l2unit(X), l2unit(X)));
  assert(same_bits(plain_l2unit(X), l2unit_typed(X)));
  assert(same_bits(plain_l2unit(single(X)), l2unit_typed(single(X))));
  A = randn(M, N); B = randn(M, N); C = randn(M, N);
  assert(same_bits(plain_dotscale(A, B, C), dotscale(A, B, C)));
  assert(same_bits(plain_dotscale(A, B, C), dotscale_typed(A, B, C)));
  As = single(A); Bs = single(B); Cs = single(C);
  assert(same_bits(plain_dotscale(As, Bs, Cs), dotscale_typed(As, Bs, Cs)));
end

% N-D inputs become M x (N*P); A and B are read with C's shape, in storage order.
X = randn(3, 2, 4);
assert(same_bits(plain_l2unit(X), l2unit(X)) && isequal(size(l2unit(X)), [3 8]));
assert(same_bits(plain_l2unit(single(X)), l2unit_typed(single(X))));
A = randn(12, 1); B = randn(3, 4); C = randn(2, 3, 2);
D = dotscale(A, B, C);
assert(isequal(size(D), [2 6]) && same_bits(plain_dotscale(A, B, C), D));
assert(same_bits(D, dotscale_typed(A, B, C)));
% A and B longer than C: only their first M*N elements are read.
assert(isequal(dotscale([1 2 99 99], [3; 4; NaN], [1 -1]), [11 -11]));

% Empty inputs keep their shape, flattened to two dimensions.
assert(isequal(size(l2unit(zeros(0, 5))), [0 5]) && isequal(size(l2unit(zeros(4, 0))), [4 0]));
assert(isequal(size(l2unit_typed(single(zeros(2, 3, 0)))), [2 0]));
assert(isequal(size(dotscale(zeros(3, 0), zeros(3, 0), zeros(3, 0))), [3 0]));
assert(isa(dotscale_typed(single(zeros(0, 2)), single(zeros(0, 2)), single(zeros(0, 2))), 'single'));

% Classes of the outputs; complex inputs give real outputs from their real parts.
assert(isa(l2unit(3), 'double') && isa(l2unit_typed(3), 'double') && isa(l2unit_typed(single(3)), 'single'));
assert(isa(dotscale(1, 1, 1), 'double') && isa(dotscale_typed(single(1), single(1), single(1)), 'single'));
Y = l2unit([3+100i 4]);
assert(isreal(Y) && isequal(Y, [3 * (1/5), 4 * (1/5)]));
assert(isreal(l2unit_typed(single([3+1i; 4]))) && isequal(l2unit_typed(single([3+1i; 4])), single([1; 1])));
D = dotscale([1+50i 2], [3 4], [1 -2+60i]);
assert(isreal(D) && isequal(D, [11 -22]));

% Extra inputs are ignored; inputs are left as they were.
X = [3 4; 5 12];
assert(isequal(l2unit(X, 'extra', {}), l2unit(X)) && isequal(l2unit_typed(X, 1), l2unit(X)));
assert(isequal(dotscale(X, X, X, 'extra'), dotscale(X, X, X)));
assert(isequal(X, [3 4; 5 12]));

% Bad input is rejected with a message, never a crash.
err = expect_rejected('l2unit needs at least 1 input: X.', 1, 'l2unit');
assert(strcmp(err.identifier, 'mextoolbox:l2unit:nargin'));
err = expect_rejected('l2unit returns one output.', 2, 'l2unit', 1);
assert(strcmp(err.identifier, 'mextoolbox:l2unit:nargout'));
expect_rejected('X should be a dense double array.', 1, 'l2unit', single(1));
expect_rejected('X should be a dense double array.', 1, 'l2unit', int32(1));
err = expect_rejected('X should be a dense double array.', 1, 'l2unit', sparse([1 2]));
assert(strcmp(err.identifier, 'mextoolbox:l2unit:class'));
expect_rejected('l2unit_typed needs at least 1 input: X.', 1, 'l2unit_typed');
expect_rejected('X should be a dense double or single array.', 1, 'l2unit_typed', int8([1 2]));
expect_rejected('X should be a dense double or single array.', 1, 'l2unit_typed', true(2));
expect_rejected('X should be a dense double or single array.', 1, 'l2unit_typed', 'text');
expect_rejected('X should be a dense double or single array.', 1, 'l2unit_typed', sparse([1 2]));
expect_rejected('dotscale needs at least 3 inputs: A, B and C.', 1, 'dotscale', 1, 1);
expect_rejected('dotscale returns one output.', 2, 'dotscale', 1, 1, 1);
expect_rejected('A should be a dense double array.', 1, 'dotscale', single(1), 1, 1);
expect_rejected('B should be a dense double array.', 1, 'dotscale', 1, sparse(1), 1);
err = expect_rejected('A should have at least 3 elements, as many as C.', 1, 'dotscale', [1 2], [1 2 3], [1 2 3]);
assert(strcmp(err.identifier, 'mextoolbox:dotscale:size'));
expect_rejected('dotscale_typed needs at least 3 inputs: A, B and C.', 1, 'dotscale_typed', 1, 1);
expect_rejected('dotscale_typed returns one output.', 2, 'dotscale_typed', 1, 1, 1);
expect_rejected('A should be a dense double or single array.', 1, 'dotscale_typed', int32(1), int32(1), int32(1));
expect_rejected('B should be a dense single array, like A.', 1, 'dotscale_typed', single(1), 1, single(1));
expect_rejected('C should be a dense double array, like A.', 1, 'dotscale_typed', 1, 1, single(1));
expect_rejected('B should have at least 3 elements, as many as C.', 1, 'dotscale_typed', single([1 2 3]), single([1 2]), single([1 2 3]));

disp('test_rowwise: all checks passed');
