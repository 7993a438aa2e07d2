% In-place modules in the real host: the caller's own variable changes.
1;

% The plain loops of the two rank-one updates, with x read at every step.
function A = outer_loop(A, x, sign)
  for i = 1:columns(A)
    for j = 1:rows(A)
      A(j, i) = A(j, i) + sign * (x(i) * x(j));
    end
  end
end

% Worked examples: A changes where the caller holds it.
for x = {single([1 2 3]), single([1; 2; 3]), single([1 2 3 99 -7]), single([1 3; 2 99])}
  A = single([1 2 3; 4 5 6]);
  ipOuterPlus(A, x{1});
  assert(isequal(A, single([2 4 6; 6 9 12])));
end
A = single([10 20; 10 20; 10 20]);
ipOuterMinus(A, single([1; 2; 3]));
assert(isequal(A, single([9 18; 8 16; 7 14])));
A = single(reshape(0:11, 3, 4));
ipArrayPlus(A, single(reshape(0:100:1100, 3, 4)));
assert(isequal(A, single(reshape(0:101:1111, 3, 4))));
A = single([1 2 3; 4 5 6]);
ipScalarPlus(A, single([0.5 20; 10 30]));
assert(isequal(A, single([1.5 2.5 3.5; 4.5 5.5 6.5])));

% Each product is rounded to single before the sum: (1 + 2^-12)^2 loses its 2^-24.
A = single(-1);
ipOuterPlus(A, single(1 + 2^-12));
assert(A == single(2^-11));
A = single(1);
ipOuterMinus(A, single(1 + 2^-12));
assert(A == single(-2^-11));

% Bit for bit the plain loops, special values included.
rand('seed', 7);
A0 = single(8 * rand(23, 17) - 4); A0(3, 5) = NaN; A0(7, 2) = Inf;
x = single(8 * rand(29, 1) - 4); x(11) = -Inf;
A = A0 + 0; ipOuterPlus(A, x);                 assert(same_bits(outer_loop(A0, x, 1), A));
A = A0(1:17, :);                               % square for the minus
A1 = A + 0; ipOuterMinus(A1, x(1:17));          assert(same_bits(outer_loop(A, x(1:17), -1), A1));
B = single(rand(23, 17));
A = A0 + 0; ipArrayPlus(A, B);                 assert(same_bits(A0 + B, A));
A = A0 + 0; ipScalarPlus(A, single(pi));       assert(same_bits(A0 + single(pi), A));

% A symmetric matrix stays exactly symmetric.
S = single(rand(31)); S = S + S';
v = single(rand(31, 1) / 3);
ipOuterPlus(S, v);  assert(isequal(S, S'));
ipOuterMinus(S, v); assert(isequal(S, S'));

% Empty A: nothing is read and nothing is written, whatever the second input's size.
A = single(zeros(0, 3)); ipOuterPlus(A, single([]));          assert(isequal(size(A), [0 3]));
A = single(zeros(3, 0)); ipOuterMinus(A, single([1; 2; 3]));  assert(isequal(size(A), [3 0]));
A = single(zeros(0, 3)); ipOuterMinus(A, single(zeros(0, 1)));
A = single(zeros(0, 4)); ipArrayPlus(A, single(zeros(0, 4)));
A = single([]);          ipScalarPlus(A, single(rand(4)));
A = single(zeros(3, 0)); ipScalarPlus(A, single([]));

% The same storage as both inputs.
A = single([1.5 3 8; -2 0.25 -Inf]);
ipArrayPlus(A, A);
assert(isequal(A, single([3 6 16; -4 0.5 -Inf])));
A = single([1.5 3 8; -2 0.25 -Inf]);
ipScalarPlus(A, A);      % A(1) doubles first; later elements receive the doubled value
assert(isequal(A, single([3 6 11; 1 3.25 -Inf])));
% Octave hands a contiguous slice over as a view of its parent's storage, so x below
% is A's first column and changes during the update.
A0 = single(magic(4)); A = A0 + 0;
x = A(:, 1);
ipOuterPlus(A, x);
R = A0;
for i = 1:4, for j = 1:4, R(j, i) = R(j, i) + R(i) * R(j); end, end
assert(same_bits(R, A));
assert(~isequal(R, outer_loop(A0, A0(:, 1), 1)));   % the reading order shows

% Octave's copy-on-write: every variable that shares A's storage sees the change.
A = single(ones(2)); B = A;
ipScalarPlus(A, single(1));
assert(isequal(A, single(2 * ones(2))) && isequal(B, A));
A = single(ones(2)); B = A; B(1) = 7;                % B now has storage of its own
ipScalarPlus(A, single(1));
assert(isequal(B, single([7 1; 1 1])));
function add_ten(M)
  ipScalarPlus(M, single(10));
end
A = single(ones(2)); add_ten(A);
assert(isequal(A, single(11 * ones(2))));           % a function's argument is the caller's data
A = single(magic(4)); S = A(:, 2:3);                % contiguous: a view of A
ipScalarPlus(S, single(100));
assert(isequal(A(:, 2:3), single(magic(4)(:, 2:3) + 100)) && isequal(A(:, [1 4]), single(magic(4)(:, [1 4]))));
A = single(magic(4)); S = A(2:3, :);                % not contiguous: a copy
ipScalarPlus(S, single(100));
assert(isequal(A, single(magic(4))));

% Which expressions hand over B's own storage, so that an in-place call on them changes
% B too (the in-place modules' help lists them), and which make storage of their own.
shares = {'B', 'single(B)', '+B', 'real(B)', 'conj(B)', 'full(B)', 'reshape(B, 2, 8)', 'B(:)', ...
          'B(:, :)', 'B(1:end)', 'squeeze(B)', 'permute(B, [1 2])', '[B]', 'B(:, 2:3)'};
copies = {'B + 0', 'B.''', 'abs(B)', 'B(2:3, :)', '-(-B)'};
for e = [shares, copies]
  B = single(reshape(1:16, 4, 4)); B0 = B + 0;
  eval(['A = ' e{1} ';']);
  A0 = A + 0;
  ipScalarPlus(A, single(1));
  assert(isequal(A, A0 + 1), 'A = %s was not updated', e{1});
  assert(isequal(B, B0) == any(strcmp(e{1}, copies)), 'A = %s: B changed: %d', e{1}, ~isequal(B, B0));
end

% Octave keeps eye(n) and diag(v) as diagonal matrices and hands a module a temporary
% full copy of them. The native build refuses them as A; the MEX flavour cannot tell,
% and its update reaches only the copy. A = full(A) gives A storage that is updated.
[~, ~, flavour] = fileparts(which('ipOuterPlus'));
x3 = single([1 2 3]);
diagonals = {'eye(3, ''single'')', 'diag(single([1 2 3]))', 'single(eye(3))'};
for k = 1:numel(diagonals)
  for name = {'ipOuterPlus', 'ipOuterMinus', 'ipArrayPlus', 'ipScalarPlus'}
    A = eval(diagonals{k}); A0 = full(A) + 0;
    second = x3';
    if strcmp(name{1}, 'ipArrayPlus'), second = single(ones(3)); end
    if strcmp(flavour, '.oct')
      err = expect_rejected(['A is a diagonal matrix, which an in-place update cannot change; ' ...
                             'make it a full array first: A = full(A).'], 0, name{1}, A, second);
      assert(strcmp(err.identifier, ['mextoolbox:' name{1} ':class']));
    else
      feval(name{1}, A, second);
    end
    assert(isequal(A, A0));
    A = full(A);
    feval(name{1}, A, second);
    assert(~isequal(A, A0), '%s did not update full(A)', name{1});
  end
end
% full(D) of a diagonal matrix D that stays alive is the full copy Octave keeps inside
% D: an in-place call on it changes what full(D) gives from then on.
D = eye(2, 'single');
A = full(D);
ipScalarPlus(A, single(5));
assert(isequal(full(D), single([6 5; 5 6])) && isequal(D + 0, single(eye(2))));

% Rejections: exact messages, and A as it was.
fresh = @() single([1 2 3; 4 5 6]);
x3 = single([1 2 3]);
bad = {
  '2 input arguments required.',  0, 'ipOuterPlus',  {x3, x3}
  '2 input arguments required.',  1, 'ipOuterMinus', {x3', x3'}
  '2 input arguments required.',  0, 'ipScalarPlus', {}
  '0 output arguments required.', 1, 'ipOuterPlus',  {x3}
  '0 output arguments required.', 1, 'ipArrayPlus',  {single([1 2 3; 4 5 6])}
  '0 output arguments required.', 1, 'ipScalarPlus', {x3}
  'argument number 2 should have 2 rows.',    0, 'ipOuterMinus', {single([1 2])}
  'argument number 2 should have 1 columns.', 0, 'ipOuterMinus', {single([1 2; 3 4])}
  'argument number 2 should have 2 rows.',    0, 'ipArrayPlus',  {single(ones(3, 2))}
  'argument number 2 should have 3 columns.', 0, 'ipArrayPlus',  {single(ones(2, 4))}
  'x should have at least 3 elements.',          0, 'ipOuterPlus',  {single([1 2])}
  'A should have no more columns than rows.',    0, 'ipOuterMinus', {single([1; 2])}
  'c should not be empty.',                      0, 'ipScalarPlus', {single([])}
  'x should be a real dense single array.',      0, 'ipOuterPlus',  {[1 2 3]}
  'x should be a real dense single array.',      0, 'ipOuterMinus', {complex(single([1; 2]), 1)}
  'B should be a real dense single array.',      0, 'ipArrayPlus',  {int32(ones(2, 3))}
  'c should be a real dense single array.',      0, 'ipScalarPlus', {@sin}
  'c should be a real dense single array.',      0, 'ipScalarPlus', {sparse(1)}
  'c should be a real dense single array.',      0, 'ipScalarPlus', {{single(1)}}
};
for k = 1:rows(bad)
  [message, nout, name, rest] = bad{k, :};
  A = fresh();
  expect_rejected(message, nout, name, A, rest{:});
  assert(isequal(A, fresh()), 'A changed by the rejected call %d', k);
end
err = expect_rejected('2 input arguments required.', 0, 'ipArrayPlus');
assert(strcmp(err.identifier, 'mextoolbox:ipArrayPlus:nargin'));
A = fresh();
err = expect_rejected('0 output arguments required.', 1, 'ipOuterPlus', A, x3);
assert(strcmp(err.identifier, 'mextoolbox:ipOuterPlus:nargout') && isequal(A, fresh()));
err = expect_rejected('argument number 2 should have 3 columns.', 0, 'ipArrayPlus', A, single(ones(2, 4)));
assert(strcmp(err.identifier, 'mextoolbox:ipArrayPlus:size'));
% A that is not a real single array is rejected before its data is asked for; Octave
% itself aborts when asked for the data of a function handle.
notSingle = {[1 2; 3 4], int32([1 2; 3 4]), true(2), 'ab', complex(single(1), 2), ...
             sparse([1 2; 3 4]), {single(1)}, struct('a', single(1)), @sin};
for k = 1:numel(notSingle)
  for name = {'ipOuterPlus', 'ipOuterMinus', 'ipArrayPlus', 'ipScalarPlus'}
    expect_rejected('A should be a real dense single array.', 0, name{1}, ...
                 notSingle{k}, single([1; 2]));
  end
end

disp('test_inplace: all checks passed');
