% OCTAVE_LRK_HIST  The pivoted incomplete Cholesky factorisation of lrk_hist in
% vectorised Octave code: one kernel column and one elimination per step, as whole
% vector operations. A peer in the benchmarks.
function [G, P, rank, ratio] = octave_lrk_hist(X, gamma, eta, r)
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
