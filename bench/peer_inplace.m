% PEER_INPLACE  The in-place modules against the plain Octave statements that give
% the same values, on a 4000x4000 single matrix, and against a copy of the matrix.
1;

% Median time of FN over REPEATS calls, each on fresh data from SETUP.
function seconds = median_time(setup, fn, repeats)
  times = zeros(repeats, 1);
  for r = 1:repeats
    data = setup();
    tic; data = fn(data); times(r) = toc;
  end
  seconds = median(times);
end

function d = outer_in_place(d)
  ipOuterPlus(d.A, d.x);
end
function d = outer_statement(d)
  d.A = d.A + d.x * d.x';
end
function d = array_in_place(d)
  ipArrayPlus(d.A, d.B);
end
function d = array_statement(d)
  d.A = d.A + d.B;
end
function d = scalar_in_place(d)
  ipScalarPlus(d.A, d.c);
end
function d = scalar_statement(d)
  d.A = d.A + d.c;
end
function d = copy_of_A(d)
  d.copy = d.A;
  d.copy(1) = d.copy(1);   % the assignment makes the copy its own storage
end

n = 4000; repeats = 15;
rand('seed', 3);
A0 = single(rand(n)); x0 = single(rand(n, 1)); B0 = single(rand(n));
setup = @() struct('A', A0 + 0, 'x', x0, 'B', B0, 'c', single(0.5));

% The in-place results are the same bits as the statements'.
d = setup(); ipOuterPlus(d.A, d.x); assert(isequal(d.A, A0 + x0 * x0'));

copy = median_time(setup, @copy_of_A, repeats);
cases = {'ipOuterPlus(A, x)', @outer_in_place,  'A = A + x*x''', @outer_statement
        'ipArrayPlus(A, B)', @array_in_place,  'A = A + B',     @array_statement
        'ipScalarPlus(A, c)', @scalar_in_place, 'A = A + c',     @scalar_statement};
printf('%dx%d single, median of %d runs; copy of A: %.2f ms\n', n, n, repeats, 1000 * copy);
printf('%-20s %9s  %-14s %9s  %16s  %12s\n', 'module', 'ms', 'statement', 'ms', 'statement/module', 'copy/module');
for k = 1:rows(cases)
  own = median_time(setup, cases{k, 2}, repeats);
  peer = median_time(setup, cases{k, 4}, repeats);
  printf('%-20s %9.2f  %-14s %9.2f  %16.2f  %12.2f\n', cases{k, 1}, 1000 * own, cases{k, 3}, ...
         1000 * peer, peer / own, copy / own);
end
