% PEER_LRK_HIST  lrk_hist against the same pivoted incomplete Cholesky written in
% vectorised Octave code (one kernel column and one elimination per step, as whole
% vector operations), on 5000 histograms of 128 bins factorised to rank 100.
1;

function [G, P, rank, ratio] = octave_factor(X, gamma, eta, r)
  n = columns(X);
  G = zeros(n, r); P = 1:n; rho = ones(n, 1);
  S0 = n; S = S0; p = 1; k = 0;
  while S > eta && k < r && k < n
    kk = k + 1;
    if p ~= kk
      P([p kk]) = P([kk p]); G([p kk], 1:kk) = G([kk p], 1:kk); rho([p kk]) = rho([kk p]);
    end
    G(kk, kk) = sqrt(rho(kk));
    if kk == n, S = 0; k = kk; break; end
    rest = kk+1:n;
    x = X(:, P(kk)); Y = X(:, P(rest));
    q = x + Y; q(q == 0) = 1;
    column = exp((-gamma) * sum((x - Y).^2 ./ q, 1))';
    column = (column - G(rest, 1:k) * G(kk, 1:k)') / G(kk, kk);
    G(rest, kk) = column;
    rho(rest) = rho(rest) - column.^2;
    [best, at] = max(rho(rest));
    if best > 0, p = kk + at; else, p = kk + 1; end
    S = sum(rho(rest)); k = kk;
  end
  rank = k; ratio = S / S0;
end

rand('seed', 3);
d = 128; n = 5000; r = 100; gamma = 1;
X = rand(d, n); X = X ./ sum(X, 1);

times = zeros(3, 2);
for t = 1:3
  tic; [G, P, rank, ratio] = lrk_hist(X, gamma, 0, r); times(t, 1) = toc;
  tic; [OG, OP, orank, oratio] = octave_factor(X, gamma, 0, r); times(t, 2) = toc;
end
t = median(times, 1);
printf('lrk_hist, n = %d, d = %d, r = %d: rank %d, residual ratio %.4f\n', n, d, r, rank, ratio);
printf('  module          %8.1f ms\n', 1000 * t(1));
printf('  Octave code     %8.1f ms  (%.1fx the module''s time)\n', 1000 * t(2), t(2) / t(1));
printf('  same pivots: %d, largest difference in G: %.2e (sums in another order)\n', ...
       isequal(P, OP), max(abs(G(:) - OG(:))));
