function [classes, numbers] = linear_labels(y, n)
% LINEAR_LABELS  The distinct labels of Y, sorted (a column, of Y's kind), and each
% sample's class number 1..k (a row). Y holds N labels: numbers, logical values,
% characters (a char vector of N, or a char matrix of N rows, one label a row) or a
% cellstr.
  if ischar(y) && size(y, 1) == n && size(y, 2) > 1 && n > 1
    y = cellstr(y);
  end
  if ~(isnumeric(y) || islogical(y) || ischar(y) || iscellstr(y)) || (isnumeric(y) && ~isreal(y))
    error('mextoolbox:linear_fit:class', 'linear_fit: Y should hold real numbers, logical values, characters or strings.');
  end
  if numel(y) ~= n
    error('mextoolbox:linear_fit:size', 'linear_fit: %d labels for %d samples in F.', numel(y), n);
  end
  if isnumeric(y) && any(isnan(y(:)))
    error('mextoolbox:linear_fit:value', 'linear_fit: Y holds NaN; every sample needs a label.');
  end
  if issparse(y)
    y = full(y);
  end
  [classes, ~, numbers] = unique(y(:));
  numbers = double(numbers(:)');
end
