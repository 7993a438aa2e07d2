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
    [model, features] = lrk_hist_fit(X, gamma, eta, r);
    E = lrk_hist_extend(Y, X, gamma, G, P);
    assert(strcmp(model.kernel, 'chi2') && isempty(model.split), what);
  else
    [G, P, k, ratio] = lrk_hist_pair(X, gamma, eta, r, s);
    [model, features] = lrk_hist_pair_fit(X, gamma, eta, r, s);
    E = lrk_hist_pair_extend(Y, X, gamma, G, P, s);
    assert(strcmp(model.kernel, 'chi2pair') && model.split == fix(s), what);
  end
  assert(model.rank == k && same_bits(model.ratio, ratio) && model.gamma == gamma, what);
  assert(isequal(model.pivots, P(1:k)) && isequal(full(model.samples), X(:, P(1:k))), what);
  assert(~isfield(model, 'features'), what);
  assert(same_bits(model.block, G(1:k, 1:k)), what);
  % Features in sample order: row P(i) is G's row i, bit for bit.
  assert(isequal(size(features), [90 k]), what);
  assert(same_bits(features(P, :), G(:, 1:k)), what);
  % Transform has the bits of the extension with the whole factor.
  F = lrk_hist_transform(model, Y);
  assert(same_bits(F, E(:, 1:k)), what);
  assert(all(all(E(:, k+1:end) == 0)), what);
  % A training sample that was never pivoted gets its row of the features.
  later = P(k+1:end);
  assert(same_bits(lrk_hist_transform(model, X(:, later)), features(later, :)), what);
end

% The name-value form and samples as rows give the bits of the positional form; the
% model of rows transforms rows.
[G, P, k] = lrk_hist(X, 0.9, 0.02 * 90, 40);
[model, features] = lrk_hist_fit(X', 'Gamma', 0.9, 'Rank', 40, 'Tolerance', 0.02, 'ObservationsIn', 'rows');
assert(model.rank == k && same_bits(features(P, :), G(:, 1:k)));
assert(same_bits(lrk_hist_transform(model, Y'), lrk_hist_transform(lrk_hist_fit(X, 0.9, 0.02 * 90, 40), Y)));
[G, P, k] = lrk_hist_pair(X, hist_gamma(X), 0, 30, 3);
[model, features] = lrk_hist_pair_fit(X, 'Split', 3, 'Rank', 30);
assert(same_bits(features(P, :), G(:, 1:k)) && model.gamma == hist_gamma(X));

% Sparse input, or pivots' samples mostly zeros, give sparse samples with the same bits.
S = X; S(rand(size(S)) < 0.7) = 0;
[full_model, full_features] = lrk_hist_fit(S, 1, 0, 20);
[sparse_model, sparse_features] = lrk_hist_fit(sparse(S), 1, 0, 20);
assert(issparse(full_model.samples) && issparse(sparse_model.samples));
assert(same_bits(full_features, sparse_features));
assert(same_bits(lrk_hist_transform(full_model, Y), lrk_hist_transform(sparse_model, Y)));
assert(~issparse(lrk_hist_fit(X, 1, 0, 20).samples));

% Bad values are refused with the first bad sample and feature, in the user's orientation.
for bad_value = [-1, NaN, Inf, -Inf]
  B = X; B(5, 33) = bad_value; B(2, 60) = -3;
  for form = {'columns', 'rows'}
    A = B;
    if strcmp(form{1}, 'rows')
      A = B';
    end
    for sparse_form = [false, true]
      if sparse_form
        A = sparse(A);
      end
      message = '';
      try
        lrk_hist_fit(A, 'ObservationsIn', form{1});
      catch err
        message = err.message;
        assert(strcmp(err.identifier, 'mextoolbox:lrk_hist_fit:value'));
      end
      where = sprintf('X(5, 33) is %g (sample 33, feature 5)', bad_value);
      if strcmp(form{1}, 'rows')
        where = sprintf('X(33, 5) is %g (sample 33, feature 5)', bad_value);
      end
      assert(~isempty(strfind(message, where)), 'refused with "%s"', message);
    end
  end
end

% A NaN or an infinite value alone, with no negative value beside it, is found too.
for bad_value = [NaN, Inf]
  B = X; B(7, 12) = bad_value;
  message = '';
  try
    lrk_hist_fit(B, 'Gamma', 1);
  catch err
    message = err.message;
  end
  assert(~isempty(strfind(message, sprintf('X(7, 12) is %g (sample 12, feature 7)', bad_value))), 'refused with "%s"', message);
end

% A model whose fields were changed is refused in the model's own terms.
model = lrk_hist_fit(X, 1, 0, 10);
edits = {
  % field, value, message
  'gamma', 1.5, 'MODEL.block is not the factor of MODEL.samples with MODEL.gamma'
  'gamma', -1, 'MODEL.gamma should be one positive finite double.'
  'rank', 20, 'MODEL.rank is 20, but MODEL.samples has 10 columns'
  'kernel', ['chi2'; 'chi2'], 'MODEL.kernel should be ''chi2'' or ''chi2pair'''
  'block', model.block(1:9, 1:9), 'MODEL.block should be a 10-by-10 real double matrix (MODEL.rank is 10); it is double of size 9x9.'
  'block', model.block', 'MODEL.block should be finite and lower triangular'
  'pivots', [model.pivots(1:9), model.pivots(1)], 'MODEL.pivots should be a row of 10 distinct sample numbers'
  'split', 3, 'MODEL.split should be [] for a ''chi2'' model.'
  'samples', -model.samples, 'MODEL.samples(1, 1) is'
  'observationsIn', 'both', 'MODEL.observationsIn should be ''columns'' or ''rows''.'
};
for k = 1:rows(edits)
  edited = model;
  edited.(edits{k, 1}) = edits{k, 2};
  message = '';
  try
    lrk_hist_transform(edited, Y);
  catch err
    message = err.message;
    assert(strcmp(err.identifier, 'mextoolbox:lrk_hist_transform:value'), err.identifier);
  end
  assert(~isempty(strfind(message, edits{k, 3})), 'edit %d: "%s"', k, message);
end
pair_model = lrk_hist_pair_fit(X, 1, 0, 10, 3);
pair_model.split = 4;
try
  lrk_hist_transform(pair_model, Y);
  assert(false);
catch err
  assert(~isempty(strfind(err.message, 'MODEL.block is not the factor of MODEL.samples with MODEL.gamma and MODEL.split')));
end
% A model saved before observationsIn existed, with the training features, still works.
old_model = rmfield(model, {'observationsIn', 'pivoting', 'seed'});
old_model.features = zeros(90, 10);
assert(same_bits(lrk_hist_transform(old_model, Y), lrk_hist_transform(model, Y)));

% A factorisation that stops short of the rank on a non-positive residual warns.
lastwarn('');
evalc('model = lrk_hist_fit([X(:, 1:3), X(:, 1:3)], 1, 0, 6);');
[~, id] = lastwarn();
assert(strcmp(id, 'mextoolbox:lrk_hist_fit:residual') && model.rank == 3, id);

% Random pivots: the fits give lrk_hist's 'random' factor in sample order, and a seed
% gives the same bits in both Octave flavours (the .oct and the .mex modules, each
% called from its own folder).
[G, P, k] = lrk_hist(X, 0.8, 0, 25, 'random', 11);
[model, features] = lrk_hist_fit(X, 'Gamma', 0.8, 'Rank', 25, 'Pivots', 'random', 'Seed', 11);
assert(same_bits(features(P, :), G(:, 1:k)) && isequal(model.pivots, P(1:k)));
assert(strcmp(model.pivoting, 'random') && model.seed == 11);
[Gp, Pp, kp] = lrk_hist_pair(X, 0.8, 0, 25, 3, 'random', 11);
[model, features] = lrk_hist_pair_fit(X, 0.8, 0, 25, 3, 'Pivots', 'random', 'Seed', 11);
assert(same_bits(features(Pp, :), Gp(:, 1:kp)));
root = fileparts(fileparts(which('lrk_hist')));
here = pwd;
for folder = {fullfile(root, 'toolbox'), fullfile(root, 'toolbox-mex')}
  if exist(folder{1}, 'dir')
    cd(folder{1});
    [Gf, Pf] = lrk_hist(X, 0.8, 0, 25, 'random', 11);
    [Gfp, Pfp] = lrk_hist_pair(X, 0.8, 0, 25, 3, 'random', 11);
    cd(here);
    assert(same_bits(Gf, G) && isequal(Pf, P) && same_bits(Gfp, Gp) && isequal(Pfp, Pp), folder{1});
  end
end

% Rejections of the m-files.
bad = {
  % call, identifier
  @() lrk_hist_fit(X, 1, 0), 'mextoolbox:lrk_hist_fit:nargin'
  @() lrk_hist_fit(X, 1, -1, 3), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(X, 1, NaN, 3), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_pair_fit(X, 1, 0, 3), 'mextoolbox:lrk_hist_pair_fit:nargin'
  @() lrk_hist_pair_fit(X, 1, -0.5, 3, 2), 'mextoolbox:lrk_hist_pair_fit:value'
  @() lrk_hist_transform(model), 'mextoolbox:lrk_hist_transform:nargin'
  @() lrk_hist_transform(model, Y, 1), 'mextoolbox:lrk_hist_transform:nargin'
  @() lrk_hist_fit(X, 1, 0, 3, 4), 'mextoolbox:lrk_hist_fit:nargin'
  @() lrk_hist_fit(X, 'Rank'), 'mextoolbox:lrk_hist_fit:nargin'
  @() lrk_hist_fit(X, 'Rnak', 3), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(X, 1, 0, 3, 'Gamma', 2), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(X, 'Tolerance', 1), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(X, 'ObservationsIn', 'samples'), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(X, 'Seed', 3), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(X, 0, 0, 3), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(X, NaN, 0, 3), 'mextoolbox:lrk_hist_fit:value'
  @() lrk_hist_fit(int32(X)), 'mextoolbox:lrk_hist_fit:class'
  @() lrk_hist_fit(X(:, 1)), 'mextoolbox:lrk_hist_fit:size'
  @() lrk_hist_pair_fit(X, 'Rank', 3), 'mextoolbox:lrk_hist_pair_fit:nargin'
  @() lrk_hist_transform(model, single(Y)), 'mextoolbox:lrk_hist_transform:class'
  @() lrk_hist_transform(model, Y'), 'mextoolbox:lrk_hist_transform:size'
  @() lrk_hist_transform(X, Y), 'mextoolbox:lrk_hist_transform:value'
  @() lrk_hist_transform(struct('kernel', 'chi2'), Y), 'mextoolbox:lrk_hist_transform:value'
  @() lrk_hist_transform(lrk_hist_fit(X, 1, 0, 3), rand(7, 2)), 'mextoolbox:lrk_hist_transform:size'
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
% Extra outputs give the toolbox's identifier, not the interpreter's.
extra = {@() lrk_hist_fit(X, 1, 0, 3), @() lrk_hist_pair_fit(X, 1, 0, 3, 2), @() lrk_hist_transform(model, Y)};
names = {'lrk_hist_fit', 'lrk_hist_pair_fit', 'lrk_hist_transform'};
for k = 1:3
  try
    [a, b, c] = extra{k}();
    assert(false);
  catch err
    assert(strcmp(err.identifier, ['mextoolbox:' names{k} ':nargout']), err.identifier);
  end
end

disp('test_lrk_fit: all checks passed');
