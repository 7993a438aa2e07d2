function labels = reference_segments(V, H, W)
% REFERENCE_SEGMENTS  The k-means of pixelSegments in m-code, as the toolbox ran it
% before the module: the rows of the embedding V scaled to unit length, farthest-first
% start, Lloyd steps (at most 100), labels by first appearance; H-by-W labels. Its
% products go through the BLAS, whose order of sums is not stated, so its labels may
% differ from the module's at ties.
k = size(V, 2);
n = size(V, 1);
% Rows scaled to unit length (a zero row stays zero).
lengths = sqrt(sum(V .* V, 2));
lengths(lengths == 0) = 1;
U = V ./ repmat(lengths, 1, k);

% K-means from the farthest-first start. Squared distances as |u|^2 - 2 u.c + |c|^2.
squared = sum(U .^ 2, 2);
centres = zeros(k, k);
nearest = sum(bsxfun(@minus, U, mean(U, 1)) .^ 2, 2);
[ignored, first] = max(nearest); %#ok<ASGLU>
centres(1, :) = U(first, :);
nearest = sum(bsxfun(@minus, U, centres(1, :)) .^ 2, 2);
for c = 2:k
  [ignored, next] = max(nearest); %#ok<ASGLU>
  centres(c, :) = U(next, :);
  nearest = min(nearest, sum(bsxfun(@minus, U, centres(c, :)) .^ 2, 2));
end
assigned = zeros(n, 1);
for step = 1:100
  distances = bsxfun(@plus, bsxfun(@minus, squared, 2 * (U * centres')), sum(centres .^ 2, 2)');
  previous = assigned;
  [ignored, assigned] = min(distances, [], 2); %#ok<ASGLU>
  counts = accumarray(assigned, 1, [k, 1]);
  for c = find(counts == 0)'
    [ignored, far] = max(distances(:, c)); %#ok<ASGLU>
    assigned(far) = c;
    counts = accumarray(assigned, 1, [k, 1]);
  end
  for d = 1:k
    centres(:, d) = accumarray(assigned, U(:, d), [k, 1]) ./ counts;
  end
  if isequal(assigned, previous)
    break;
  end
end

% Labels in order of first appearance.
[ignored, firstAt] = unique(assigned, 'first'); %#ok<ASGLU>
[ignored, order] = sort(firstAt); %#ok<ASGLU>
rename = zeros(k, 1);
present = unique(assigned);
rename(present(order)) = 1:numel(order);
labels = reshape(rename(assigned), H, W);
end
