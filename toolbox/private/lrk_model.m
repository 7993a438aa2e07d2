function model = lrk_model(name, kernel, X, gamma, eta, split, factorise)
% LRK_MODEL  What LRK_HIST_FIT and LRK_HIST_PAIR_FIT share: the check of ETA, the
% factorisation (FACTORISE gives [G, P, RANK, RATIO]) and the model built from it.
  if ~isa(eta, 'double') || ~isreal(eta) || issparse(eta) || isempty(eta) || ~(eta(1) >= 0)
    error(['mextoolbox:' name ':value'], ...
          '%s: ETA should be a residual sum of 0 or more (the trace of the kernel is the number of samples).', name);
  end
  [G, P, k, ratio] = factorise();
  pivots = P(1:k);
  in_sample_order = zeros(size(P));
  in_sample_order(P) = 1:numel(P);
  model = struct('kernel', kernel, 'gamma', gamma(1), 'split', split, 'rank', k, ...
                 'ratio', ratio, 'pivots', pivots, 'samples', X(:, pivots), ...
                 'block', G(1:k, 1:k), 'features', G(in_sample_order, 1:k));
end
