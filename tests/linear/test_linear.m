% linear_train, linear_fit and linear_predict in the real host (ctest runs this once
% with the .oct and once with the .mex files).
1;

function F = fixture_samples(labels)
  % linear_train_test.cpp's fixture: integers alone, the same in every host.
  [I, J] = meshgrid(1:numel(labels), 1:6);
  F = mod(7 * I + 13 * J, 11) / 4 - 1.25;
  F(1, :) = F(1, :) + labels;
end

function text = hex_of(values)
  words = typecast(values(:), 'uint32');            % little-endian: low word first
  text = lower(strjoin(cellstr([dec2hex(words(2:2:end), 8), dec2hex(words(1:2:end), 8)])', ' '));
end

% The module against the plain m-code reference, bit for bit: both losses, two and
% three classes, with and without bias, full, sparse and as rows; runs that stop at
% MaxIterations and runs that converge (the SVM through shrinking and reactivation).
rand('seed', 3); randn('seed', 3);
cases = {
  % loss, classes, bias, C, tolerance, maxIterations, seed, form
  0, 2, 0, 0.7, 1e-2, 15, 5, 'full'
  0, 3, 1, 0.7, 1e-2, 15, 6, 'sparse'
  0, 2, 1, 4, 1e-1, 300, 2, 'rows'
  1, 2, 1, 2, 1e-3, 15, 9, 'full'
  1, 3, 0, 0.3, 1e-2, 40, 4, 'sparse rows'
};
for c = 1:rows(cases)
  [loss, classes, bias, C, tolerance, most, seed, form] = cases{c, :};
  what = sprintf('case %d', c);
  y = mod(0:19, classes) + 1;
  F = randn(5, 20);
  F(1, :) = F(1, :) + 2 * y;
  F(abs(F) < 0.3) = 0;
  settings = [loss, bias, tolerance, most, seed, 0, 0];
  [R, rit, rok] = reference_linear(F, y, C, settings);
  G = F;
  if any(strcmp(form, {'rows', 'sparse rows'}))
    G = F'; settings(6) = 1;
  end
  if any(strcmp(form, {'sparse', 'sparse rows'}))
    G = sparse(G);
  end
  [W, it, ok] = linear_train(G, y, C, settings);
  assert(same_bits(W, R), what);
  assert(isequal(it, rit) && isequal(ok, rok), what);
end
[~, ~, ok] = linear_train(fixture_samples(mod(0:23, 2) + 1), mod(0:23, 2) + 1, 4, [0, 0, 1e-1, 200, 3, 0, 0]);
assert(all(ok == 1));

% The same bits as the stand-in host (linear_train_test.cpp reads the same file),
% and those of the reference.
fixtures = {
  'svm3', 3, 0.5, [0, 1, 1e-2, 15, 7, 0, 0]
  'svm2', 2, 4, [0, 0, 1e-1, 200, 3, 0, 0]
  'logistic2', 2, 2, [1, 1, 1e-3, 15, 9, 0, 0]
};
text = fileread(fullfile(fileparts(mfilename('fullpath')), 'linear_bits.txt'));
for c = 1:rows(fixtures)
  [name, classes, C, settings] = fixtures{c, :};
  y = mod(0:23, classes) + 1;
  F = fixture_samples(y);
  [W, it, ok] = linear_train(F, y, C, settings);
  [R, rit, rok] = reference_linear(F, y, C, settings);
  assert(same_bits(W, R) && isequal(it, rit) && isequal(ok, rok), name);
  line = regexp(text, ['(?m)^' name ' ([0-9a-f ]+)$'], 'tokens', 'once');
  assert(~isempty(line), 'linear_bits.txt has no %s', name);
  assert(strcmp(hex_of([W(:); it(:); ok(:)]), line{1}), '%s: other bits than the stand-in host', name);
end

% A separable toy set is classified perfectly, by both losses, as columns and rows.
corner = [0 0; 1 0; 0 1; 1 1; 0.5 0.5];
F = [corner - 2; corner + 2; corner + [6 -6]]';
labels = {'a'; 'a'; 'a'; 'a'; 'a'; 'b'; 'b'; 'b'; 'b'; 'b'; 'c'; 'c'; 'c'; 'c'; 'c'};
for loss = {'hinge2', 'logistic'}
  model = linear_fit(F, labels, 'Loss', loss{1}, 'C', 10);
  assert(isequal(linear_predict(model, F), labels), loss{1});
  model = linear_fit(F', labels, 'Loss', loss{1}, 'C', 10, 'ObservationsIn', 'rows');
  assert(isequal(linear_predict(model, F'), labels), loss{1});
  assert(isequal(linear_predict(model, F, 'ObservationsIn', 'columns'), labels), loss{1});
end

% Cross-validation: the same seed gives the same model and accuracies, another seed
% other folds and orders; the chosen C has the best mean accuracy.
X = [randn(4, 60) - 0.4, randn(4, 60) + 0.4, randn(4, 60) + [0.8; 0; 0; 0]];
y = kron(1:3, ones(1, 60));
one = linear_fit(X, y, 'C', [0.001 0.1 1], 'KFold', 4, 'Seed', 21);
two = linear_fit(X, y, 'C', [0.001 0.1 1], 'KFold', 4, 'Seed', 21);
other = linear_fit(X, y, 'C', [0.001 0.1 1], 'KFold', 4, 'Seed', 22);
assert(isequal(one, two));
assert(~isequal(one.cv.accuracy, other.cv.accuracy) || ~isequal(one.weights, other.weights));
[~, best] = max(one.cv.accuracy);
assert(one.C == one.cv.C(best) && one.cv.folds == 4);

% The refusals, each with its identifier.
model = linear_fit([0 1 5 6; 0 1 5 6], [1 1 2 2]);
refusals = {
  'mextoolbox:linear_fit:value', @() linear_fit([1 NaN; 0 1], [1 2])
  'mextoolbox:linear_fit:value', @() linear_fit(sparse([1 Inf; 0 1]), [1 2])
  'mextoolbox:linear_fit:size', @() linear_fit(rand(3, 5), [1 2 1 2])
  'mextoolbox:linear_fit:size', @() linear_fit(rand(5, 3), [1 2 1 2], 'ObservationsIn', 'rows')
  'mextoolbox:linear_fit:value', @() linear_fit(rand(3, 4), {'x', 'x', 'x', 'x'})
  'mextoolbox:linear_fit:value', @() linear_fit(rand(3, 4), [1 2 1 2], 'C', 0)
  'mextoolbox:linear_fit:value', @() linear_fit(rand(3, 4), [1 2 1 2], 'KFold', 5)
  'mextoolbox:linear_fit:value', @() linear_fit(rand(3, 4), [1 2 1 2], 'Loss', 'hinge')
  'mextoolbox:linear_fit:class', @() linear_fit(single(rand(3, 4)), [1 2 1 2])
  'mextoolbox:linear_predict:value', @() linear_predict(rmfield(model, 'check'), rand(2, 3))
  'mextoolbox:linear_predict:value', @() linear_predict(setfield(model, 'weights', 2 * model.weights), rand(2, 3))
  'mextoolbox:linear_predict:value', @() linear_predict(struct('kind', 'svm', 'weights', [1; 1]), rand(2, 3))
  'mextoolbox:linear_predict:size', @() linear_predict(model, rand(3, 3))
  'mextoolbox:linear_predict:size', @() linear_predict(model, rand(2, 3), 'ObservationsIn', 'rows')
  'mextoolbox:linear_predict:value', @() linear_predict(model, [1 Inf; 0 0])
};
for k = 1:rows(refusals)
  try
    refusals{k, 2}();
    error('refusal %d was accepted', k);
  catch err
    assert(strcmp(err.identifier, refusals{k, 1}), 'refusal %d: %s (%s)', k, err.identifier, err.message);
  end
end

% MaxIterations without meeting the tolerance warns with an identifier.
warning('error', 'mextoolbox:linear_fit:maxIterations');
id = '';
try
  linear_fit(randn(4, 40), mod(0:39, 2), 'MaxIterations', 2, 'Tolerance', 1e-12);
catch err
  id = err.identifier;
end
warning('on', 'mextoolbox:linear_fit:maxIterations');
assert(strcmp(id, 'mextoolbox:linear_fit:maxIterations'), 'got "%s"', id);
