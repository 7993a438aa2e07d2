function X = lrk_samples(name, X, label, orientation, d)
% LRK_SAMPLES  The samples of a fit or a transform as the modules take them, one per
% column. Refuses, in this order, a class other than real double ('class'), a feature
% count other than D when D is given ('size'), and values no histogram holds
% ('value'); samples held in rows ('rows') are then turned into columns.
  if ~isa(X, 'double') || ~isreal(X) || ndims(X) > 2
    error(['mextoolbox:' name ':class'], '%s: %s should be a real double matrix, full or sparse.', name, label);
  end
  by_rows = strcmp(orientation, 'rows');
  if ~isempty(d) && size(X, 1 + by_rows) ~= d
    sides = {'rows', 'columns'};
    error(['mextoolbox:' name ':size'], ...
          '%s: %s has %d %s, but the model''s samples have %d features (observations in %s).', ...
          name, label, size(X, 1 + by_rows), sides{1 + by_rows}, d, orientation);
  end
  check_histograms(name, X, label, by_rows);
  if by_rows
    X = X.';
  end
end
