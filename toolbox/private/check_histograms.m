function check_histograms(name, X, label, by_rows)
% CHECK_HISTOGRAMS  Refuses values no histogram holds: negative, NaN or infinite.
% Only a sparse X's stored values are read. First one pass each for the sum (a NaN or
% an infinite value makes it NaN or infinite) and the least value, which need no copy
% of X; only when they show a bad value (or the sum overflows) is it looked for: the one of the lowest sample, then the lowest feature.
% ROWS is true when the samples are X's rows. The message names the element, the sample and the
% feature, as the compiled modules' check does.
  if issparse(X)
    total = full(sum(sum(X)));
  else
    total = sum(ones(1, size(X, 1)) * X);   % the column sums as one product: the quickest pass
  end
  least = full(min(min(X)));
  if isempty(least) || (total < Inf && least >= 0)
    return;   % a finite sum rules out NaN and Inf; the least value, negatives
  end
  [i, j, v] = find(X);
  bad = find(~(v >= 0 & v < Inf));
  if isempty(bad)
    return;   % the sum overflowed, but every value is finite
  end
  first = bad(1);
  if by_rows   % the lowest sample first, as for samples in columns
    [~, lowest] = sortrows([i(bad), j(bad)]);
    first = bad(lowest(1));
  end
  if by_rows
    sample = i(first); feature = j(first);
  else
    sample = j(first); feature = i(first);
  end
  error(['mextoolbox:' name ':value'], ...
        '%s: %s(%d, %d) is %g (sample %d, feature %d): histogram values should be finite and 0 or more.', ...
        name, label, i(first), j(first), v(first), sample, feature);
end
