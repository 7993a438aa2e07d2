function [W, d, N] = graph_from_triplets(first, second, weight, n)
% GRAPH_FROM_TRIPLETS  The pixel graph as a user builds it in m-code from
% pixelAffinity's 0-based triplets: W = sparse(first + 1, second + 1, weight, n, n),
% d its column sums (n x 1, also for n = 0), and the normalised affinity
% N(i, j) = W(i, j) * (s(i) * s(j)) with s = 1 ./ sqrt(d), which is symmetric to the
% bit. The tests hold pixelGraph to these bits; the benchmarks time these steps as
% the m-code route that pixelGraph replaces.
  W = sparse(first + 1, second + 1, weight, n, n);
  d = zeros(n, 1);
  if n > 0, d = full(sum(W, 1))'; end
  if nargout > 2
    s = 1 ./ sqrt(d);
    [i, j, w] = find(W);
    N = sparse(i, j, w .* (s(i) .* s(j)), n, n);
  end
end
