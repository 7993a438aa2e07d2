% lrk_hist_fit, lrk_hist_pair_fit and lrk_hist_transform in the real host.
1;

rand('seed', 5);
X = rand(8, 90); X = X ./ sum(X, 1);
X(:, 40) = X(:, 12);                               % a repeated sample
Y = rand(8, 21); Y = Y ./ sum(Y, 1);
cases = {
  % gamma, eta, r, s (< 0: lrk_hist_fit)
  1.3, 0, 30, -1
  1.3, 0, 30, 5.6
  0.7, 0.01 * 90, 200, -1                          % to 1% of the trace
  0.7, 0.01 * 90, 200, 0
  2, 0, 0, -1                                      % rank 0
};
for c = 1:rows(cases)
  [gamma, eta, r, s] = cases{c, :};
  what = sprintf('case %d', c);
  if s < 0
    [G, P, k, ratio] = lrk_hist(X, gamma, eta, r);
    model = lrk_hist_fit(X, gamma, eta, r);
    E = lrk_hist_extend(Y, X, gamma, G, P);
    assert(strcmp(model.kernel, 'chi2') && isempty(model.split), what);
  else
    [G, P, k, ratio] = lrk_hist_pair(X, gamma, eta, r, s);
    model = lrk_hist_pair_fit(X, gamma, eta, r, s);
    E = lrk_hist_pair_extend(Y, X, gamma, G, P, s);
    assert(strcmp(model.kernel, 'chi2pair') && model.split == fix(s), what);
  end
  assert(model.rank == k && same_bits(model.ratio, ratio) && model.gamma == gamma, what);
  assert(isequal(model.pivots, P(1:k)) && isequal(model.samples, X(:, P(1:k))), what);
  assert(same_bits(model.block, G(1:k, 1:k)), what);
  % Features in sample order: row P(i) is G's row i, bit for bit.
  assert(isequal(size(model.features), [90 k]), what);
  assert(same_bits(model.features(P, :), G(:, 1:k)), what);
  % Transform has the bits of the extension with the whole factor.
  F = lrk_hist_transform(model, Y);
  assert(same_bits(F, E(:, 1:k)), what);
  assert(all(all(E(:, k+1:end) == 0)), what);
  % A training sample that was never pivoted gets its row of the features.
  later = P(k+1:end);
  assert(same_bits(lrk_hist_transform(model, X(:, later)), model.features(later, :)), what);
end

% A model whose gamma was changed is refused by the extension's check.
model = lrk_hist_fit(X, 1, 0, 10);
model.gamma = 1.5;
err = expect_rejected(['G is not a factor of these samples and this kernel: its first column differs ' ...
                       'from the kernel of X(:, P) with its first pivot. Give the X, gamma and factor ' ...
                       'of one call.'], 1, 'lrk_hist_extend', Y, model.samples, model.gamma, model.block, 1:10);
assert(strcmp(err.identifier, 'mextoolbox:lrk_hist_extend:value'));
failed = false;
try
  lrk_hist_transform(model, Y);
catch err
  failed = strcmp(err.identifier, 'mextoolbox:lrk_hist_extend:value');
end
assert(failed);

% Rejections of the m-files.
bad = {
  % call, identifier
  @() lrk_hist_fit(X, 1, 0), 'mextoolbox:lrk_hist_fit:nargin'
  @() lrk_hist_fit(X, 1, -1, 3), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(X, 1, NaN, 3), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_pair_fit(X, 1, 0, 3), 'mextoolbox:lrk_hist_pair_fit:nargin'
  @() lrk_hist_pair_fit(X, 1, -0.5, 3, 2), 'mextoolbox:lrk_hist_pair_fit:value'
  @() lrk_hist_transform(model), 'mextoolbox:lrk_hist_transform:nargin'
  @() lrk_hist_transform(X, Y), 'mextoolbox:lrk_hist_transform:value'
  @() lrk_hist_transform(struct('kernel', 'chi2'), Y), 'mextoolbox:lrk_hist_transform:value'
  @() lrk_hist_transform(lrk_hist_fit(X, 1, 0, 3), rand(7, 2)), 'mextoolbox:lrk_hist_extend:size'
};
for k = 1:rows(bad)
  failed = false;
  try
    bad{k, 1}();
  catch err
    failed = true;
    assert(strcmp(err.identifier, bad{k, 2}), 'case %d: %s', k, err.identifier);
  end
  assert(failed, 'case %d accepted', k);
end

disp('test_lrk_fit: all checks passed');
