% Low-rank chi-square factors (lrk_hist, lrk_hist_pair) in the real host.
1;

% The factorisation written out step by step in the stated order, with the residuals
% recomputed from the factor. s < 0 stands for lrk_hist.
function [G, P, rank, ratio] = reference_factor(X, gamma, eta, r, s)
  [d, n] = size(X);
  r = fix(r); s = fix(s);
  G = zeros(n, max(r, 0));
  rho = ones(1, n); delta = ones(1, n); piv = 1:n;
  S0 = 0;
  for i = 1:n, S0 = S0 + delta(i); end
  S = S0; p = 1; k = 0;
  while S > eta && k < r && k < n
    kk = k + 1;                        % 1-based position of step k
    if p ~= kk
      piv([p kk]) = piv([kk p]);
      G([p kk], 1:kk) = G([kk p], 1:kk);
    end
    G(kk, kk) = sqrt(rho(p));
    if rho(p) < 0, G(kk, kk) = NaN; end   % the C library's sqrt, not a complex root
    if kk == n
      S = 0;
    else
      for j = kk+1:n
        G(j, kk) = entry(X, piv(kk), piv(j), gamma, s);
      end
      for c = 1:k
        for j = kk+1:n
          G(j, kk) = G(j, kk) - G(j, c) * G(kk, c);
        end
      end
      for j = kk+1:n
        G(j, kk) = G(j, kk) / G(kk, kk);
      end
      S = 0; best = 0; p = kk + 1;
      for j = kk+1:n
        v = delta(piv(j));
        for c = 1:kk
          v = v - G(j, c) * G(j, c);
        end
        rho(j) = v;
        if rho(j) > best
          best = rho(j); p = j;
        end
        S = S + rho(j);
      end
    end
    k = k + 1;
  end
  P = piv; rank = k; ratio = S / S0;
end

function v = entry(X, a, b, gamma, s)
  d = rows(X);
  if s < 0
    v = exp((-gamma) * distance(X, a, b, 1, d));
  else
    first = exp((-gamma) * distance(X, a, b, 1, s));
    second = exp((-gamma) * distance(X, a, b, s + 1, d));
    v = (second + first) * 0.5;
  end
end

function D = distance(X, a, b, from, to)
  D = 0;
  for f = from:to
    q = X(f, a) + X(f, b);
    if q == 0, q = 1; end
    t = X(f, a) - X(f, b);
    D = D + t * t / q;
  end
end

function varargout = factor_of(X, gamma, eta, r, s)
  if s < 0
    [varargout{1:4}] = lrk_hist(X, gamma, eta, r);
  else
    [varargout{1:4}] = lrk_hist_pair(X, gamma, eta, r, s);
  end
end

function X = histograms(d, n)
  X = rand(d, n);
  X = X ./ sum(X, 1);
end

function K = kernel_matrix(X, gamma, s)
  if s < 0
    K = hist_kernel(X, gamma);
  else
    K = (hist_kernel(X(s+1:end, :), gamma) + hist_kernel(X(1:s, :), gamma)) * 0.5;
  end
end

rand('seed', 7);

% Bit for bit against the plain loop: histograms, repeated columns for exact ties,
% signed features with negative gamma and tolerances that run past zero residuals.
cases = {
  % X, gamma, eta, r, s
  histograms(6, 25), 0.9, 1e-9, 25, -1
  histograms(6, 25), 0.9, 1e-9, 25, 2
  histograms(12, 30), 2, 0.5, 7.8, -1
  histograms(12, 30), 2, 0.5, 7.8, 12
  rand(3, 14) - 0.2, -0.6, -Inf, 14, -1
  rand(3, 14) - 0.2, -0.6, -Inf, 14, 1
  histograms(3, 12), 9, -1e300, 12, -1
  histograms(3, 12), 9, -1e300, 12, 0
};
for c = 1:rows(cases)
  [X, gamma, eta, r, s] = cases{c, :};
  if c <= 2, X(:, 5:5:end) = X(:, 3:5:end-2); end
  [G, P, rank, ratio] = factor_of(X, gamma, eta, r, s);
  [RG, RP, Rrank, Rratio] = reference_factor(X, gamma, eta, r, s);
  what = sprintf('case %d', c);
  assert(same_bits(RG, G), what);
  assert(isequal(P, RP) && rank == Rrank, what);
  assert(same_bits(Rratio, ratio), what);
  assert(rank > 1, what);
end

% The first column holds hist_kernel's entries for sample 1 and each pivot, bit for bit.
X = rand(10, 21);
for s = [-1 0 4 10]
  [G, P] = factor_of(X, 0.7, 1e-6, 3, s);
  K = kernel_matrix(X, 0.7, s);
  assert(same_bits(K(1, P).', G(:, 1)), sprintf('first column, split %d', s));
end

% K(P, P) is approached by G*G' as the rank grows, and reached at full rank.
X = histograms(8, 30);
for s = [-1 3]
  K = kernel_matrix(X, 3, s);
  previous = Inf;
  for r = [1 2 4 8 16 30]
    [G, P, rank, ratio] = factor_of(X, 3, 0, r, s);
    err = max(max(abs(K(P, P) - G * G.')));
    assert(err <= previous, sprintf('rank %d, split %d', r, s));
    previous = err;
  end
  assert(err < 1e-12 && rank == 30 && ratio == 0);
end

% Edge cases, for both modules.
X3 = histograms(4, 3);
for s = [-1 2]
  [G, P, rank, ratio] = factor_of(X3, 1, 3, 2, s);              % eta = n
  assert(isequal(G, zeros(3, 2)) && isequal(P, 1:3) && rank == 0 && ratio == 1);
  [G, P, rank, ratio] = factor_of(X3, 1, 0, 0, s);              % r = 0
  assert(isequal(size(G), [3 0]) && isequal(P, 1:3) && rank == 0 && ratio == 1);
  [G, ~, rank] = factor_of(X3, 1, 0, -0.5, s);                  % taken as 0
  assert(isequal(size(G), [3 0]) && rank == 0);
  [G, ~, rank] = factor_of(X3, 1, -1, -3, s);                   % like zeros(3, -3)
  assert(isequal(size(G), [3 0]) && rank == 0);
  [G, ~, rank] = factor_of(X3, 1, 0, 2.9, s);                   % taken as 2
  assert(isequal(size(G), [3 2]) && rank == 2);
  [G, P, rank, ratio] = factor_of(X3, 1, 0, 5, s);              % r > n
  assert(isequal(size(G), [3 5]) && all(all(G(:, 4:5) == 0)) && rank == 3 && ratio == 0);
  assert(isequal(G, tril(G)));
  [G, P, rank, ratio] = factor_of(zeros(4, 0), 1, 0, 3, s);     % n = 0
  assert(isequal(size(G), [0 3]) && isequal(size(P), [1 0]) && rank == 0 && isnan(ratio));
  [G, P, rank, ratio] = factor_of([0.5; 0.25; 0; 1], 1, 0.5, 1, s);   % n = 1
  assert(G == 1 && P == 1 && rank == 1 && ratio == 0);
end
for s = [-1 0]                                                    % d = 0: a kernel of ones
  [G, P, rank, ratio] = factor_of(zeros(0, 5), 1.5, 0, 3, s);
  assert(isequal(G, [ones(5, 1) zeros(5, 2)]) && isequal(P, 1:5) && rank == 1 && ratio == 0);
end

% Ties go to the lowest position: sample 4 is taken second (exchanging positions 2 and
% 4), then samples 3 and 2 tie and position 3, holding sample 3, wins.
for s = [-1 1]
  [~, P, rank] = factor_of([1 0.6 0.6 0; 0 0.4 0.4 1], 1, 0, 3, s);
  assert(isequal(P, [1 4 3 2]) && rank == 3);
end

% The split at either end: one block's kernel is 1; a split of 2.9 is taken as 2.
X = histograms(6, 15);
K = hist_kernel(X, 2);
[G0, P0] = lrk_hist_pair(X, 2, 1e-9, 15, 0);
[Gd, Pd] = lrk_hist_pair(X, 2, 1e-9, 15, 6);
assert(isequal(G0, Gd) && isequal(P0, Pd));
assert(same_bits((K(1, P0).' + 1) * 0.5, G0(:, 1)), 'split 0');
assert(isequal(lrk_hist_pair(X, 2, 1e-9, 5, 2.9), lrk_hist_pair(X, 2, 1e-9, 5, 2)));

% Any number of outputs up to four; matrix parameters use their first element.
X = rand(5, 12);
[G, P, rank, ratio] = lrk_hist(X, 0.9, 1e-6, 6);
assert(isequal(lrk_hist(X, [0.9 5], [1e-6; 3], [6 1]), G));
[G1, P1] = lrk_hist(X, 0.9, 1e-6, 6);
[G2, P2, rank2] = lrk_hist(X, 0.9, 1e-6, 6);
assert(isequal(G1, G) && isequal(P1, P) && isequal(G2, G) && rank2 == rank);
lrk_hist(X, 0.9, 1e-6, 6);
assert(isequal(ans, G));
lrk_hist_pair(X, 0.9, 1e-6, 6, 2);
assert(isequal(ans, lrk_hist_pair(X, 0.9, 1e-6, 6, 2)));

% Sparse X, from sparse() and sprand(), gives the bits of full(X): read in place at
% low density, through the grouped copy at high density; ranks over several panels.
rand('seed', 7);
for density = [0.02 0.5]
  S = sprand(120, 90, density);
  S(:, 4) = 0;                           % an empty column
  for s = [-1 0 37 120]
    if s < 0
      [G, P, k, ratio] = lrk_hist(S, 0.6, 0, 40);
      [FG, FP, fk, fratio] = lrk_hist(full(S), 0.6, 0, 40);
    else
      [G, P, k, ratio] = lrk_hist_pair(S, 0.6, 0, 40, s);
      [FG, FP, fk, fratio] = lrk_hist_pair(full(S), 0.6, 0, 40, s);
    end
    assert(same_bits(G, FG) && isequal(P, FP) && k == fk && same_bits(ratio, fratio));
  end
end
S = sparse([1 3 2 5], [1 1 2 4], [0.5 -1 Inf 2], 6, 5);
assert(same_bits(lrk_hist(S, 0.3, -Inf, 5), lrk_hist(full(S), 0.3, -Inf, 5)));
assert(same_bits(lrk_hist(sparse(6, 5), 0.3, 0, 5), lrk_hist(zeros(6, 5), 0.3, 0, 5)));

% Bad input is rejected with a message, never a crash.
X = rand(3, 4);
bad = {
  'lrk_hist', {X, 1, 0}, 'lrk_hist needs at least 4 inputs: X, gamma, eta and r.'
  'lrk_hist', {single(X), 1, 0, 2}, 'X should be a real double array, full or sparse.'
  'lrk_hist', {complex(X, 1), 1, 0, 2}, 'X should be a real double array, full or sparse.'
  'lrk_hist', {sparse(complex(X, 1)), 1, 0, 2}, 'X should be a real double array, full or sparse.'
  'lrk_hist', {sparse(X > 0.5), 1, 0, 2}, 'X should be a real double array, full or sparse.'
  'lrk_hist', {X, [], 0, 2}, 'gamma should not be empty.'
  'lrk_hist', {X, 1, int32(0), 2}, 'eta should be a real dense double array.'
  'lrk_hist', {X, 1, 0, NaN}, 'r should be a finite number from -2147483648 to 2147483647.'
  'lrk_hist', {X, 1, 0, Inf}, 'r should be a finite number from -2147483648 to 2147483647.'
  'lrk_hist', {X, 1, 0, 2^31}, 'r should be a finite number from -2147483648 to 2147483647.'
  'lrk_hist', {zeros(3, 65536), 1, 0, 32768}, 'r is 32768, but r*n must stay below 2^31: at most 32767 columns for 65536 samples.'
  'lrk_hist_pair', {X, 1, 0, 2}, 'lrk_hist_pair needs at least 5 inputs: X, gamma, eta, r and s.'
  'lrk_hist_pair', {X, 1, 0, 2, NaN}, 's should be a split index from 0 to 3, the number of rows of X.'
  'lrk_hist_pair', {X, 1, 0, 2, -1}, 's should be a split index from 0 to 3, the number of rows of X.'
  'lrk_hist_pair', {X, 1, 0, 2, 4}, 's should be a split index from 0 to 3, the number of rows of X.'
  'lrk_hist_pair', {X, 1, 0, 2, []}, 's should be a real dense double scalar.'
  'lrk_hist', {X, 1, 0, 2, 'randon', 3}, 'The pivot rule after r should be ''greedy'' or ''random''.'
  'lrk_hist', {X, 1, 0, 2, 'Random'}, 'The pivot rule after r should be ''greedy'' or ''random''.'
  'lrk_hist', {X, 1, 0, 2, ''}, 'The pivot rule after r should be ''greedy'' or ''random''.'
  'lrk_hist', {X, 1, 0, 2, ['random'; 'random']}, 'The pivot rule after r should be ''greedy'' or ''random''.'
  'lrk_hist_pair', {X, 1, 0, 2, 1, 'grredy'}, 'The pivot rule after s should be ''greedy'' or ''random''.'
};
for k = 1:rows(bad)
  [name, inputs, message] = bad{k, :};
  expect_rejected(message, 1, name, inputs{:});
end
err = expect_rejected('lrk_hist returns at most four outputs.', 5, 'lrk_hist', X, 1, 0, 2);
assert(strcmp(err.identifier, 'mextoolbox:lrk_hist:nargout'));
err = expect_rejected('s should be a split index from 0 to 3, the number of rows of X.', 1, 'lrk_hist_pair', X, 1, 0, 2, 4);
assert(strcmp(err.identifier, 'mextoolbox:lrk_hist_pair:value'));
err = expect_rejected('The pivot rule after r should be ''greedy'' or ''random''.', 1, 'lrk_hist', X, 1, 0, 2, 'randon', 3);
assert(strcmp(err.identifier, 'mextoolbox:lrk_hist:value'));
err = expect_rejected('The pivot rule after s should be ''greedy'' or ''random''.', 1, 'lrk_hist_pair', X, 1, 0, 2, 1, 'randon');
assert(strcmp(err.identifier, 'mextoolbox:lrk_hist_pair:value'));
% What worked before still does: 'greedy', and inputs past r that are not text, are the plain call.
[G, P] = lrk_hist(X, 1, 0, 3);
[Gg, Pg] = lrk_hist(X, 1, 0, 3, 'greedy', 7);
[Gn, Pn] = lrk_hist(X, 1, 0, 3, 5, 'anything');
assert(same_bits(G, Gg) && isequal(P, Pg) && same_bits(G, Gn) && isequal(P, Pn));
[G, P] = lrk_hist_pair(X, 1, 0, 3, 1);
[Gg, Pg] = lrk_hist_pair(X, 1, 0, 3, 1, 'greedy');
assert(same_bits(G, Gg) && isequal(P, Pg));

disp('test_lrk: all checks passed');
