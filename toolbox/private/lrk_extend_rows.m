function F = lrk_extend_rows(name, kernel, Y, X, gamma, G, P)
% LRK_EXTEND_ROWS  Checks and forward substitution shared by LRK_HIST_EXTEND and
% LRK_HIST_PAIR_EXTEND. KERNEL(A, B) gives the cross kernel of the columns of A
% with those of B. Every check runs before anything is computed; identifiers are
% mextoolbox:NAME:REASON.

  inputs = {Y, X, gamma, G, P};
  labels = {'Y', 'X', 'GAMMA', 'G', 'P'};
  for a = 1:numel(inputs)
    value = inputs{a};
    if ~isa(value, 'double') || ~isreal(value) || issparse(value)
      fail(name, 'class', '%s must be a real dense double array.', labels{a});
    end
    if ndims(value) > 2
      fail(name, 'size', '%s must be a matrix (two dimensions).', labels{a});
    end
  end
  [d, n] = size(X);
  if isempty(gamma)
    fail(name, 'value', 'GAMMA must not be empty.');
  end
  if size(Y, 1) ~= d
    fail(name, 'size', 'Y has %d rows but X has %d: both need one feature per row.', size(Y, 1), d);
  end
  if size(G, 1) ~= n
    fail(name, 'size', 'G has %d rows but X has %d columns: G must be the factor of X.', size(G, 1), n);
  end
  if numel(P) ~= n || (n > 0 && min(size(P)) ~= 1)
    fail(name, 'size', 'P must be a vector of %d elements, one for each column of X.', n);
  end
  if ~isequal(sort(P(:)).', 1:n)
    fail(name, 'value', 'P must be a permutation of 1..%d (the pivot order of the factor).', n);
  end

  % The factor's rank: the leading columns whose diagonal entry is positive.
  r = size(G, 2);
  k = 0;
  while k < min(n, r) && G(k + 1, k + 1) > 0
    k = k + 1;
  end

  % Row f of a new sample solves L * f' = kernel with the k pivots, L the leading
  % lower triangle of G. The terms are taken in the order the factorisation takes
  % them for a sample it has not pivoted: the kernel entry, minus the products of
  % the earlier columns one at a time, oldest first, then one division. Such a
  % sample's row comes back with the bits of its row of G.
  % F is m-by-r; like the factor, it must stay below 2^31 elements, and an allocation
  % that fails is reported as such.
  m = size(Y, 2);
  if m * r > 2147483647
    fail(name, 'size', 'F would have %d rows and %d columns; at most 2147483647 elements are supported.', m, r);
  end
  try
    F = zeros(m, r);
  catch
    fail(name, 'memory', 'not enough memory for F, %d rows and %d columns (%.1f GB).', m, r, m * r * 8 / 1e9);
  end
  if k == 0 || m == 0
    return;
  end
  K = kernel(Y, X(:, P(1:k)));
  for c = 1:k
    column = K(:, c);
    for e = 1:c - 1
      column = column - F(:, e) * G(c, e);
    end
    F(:, c) = column / G(c, c);
  end
end

function fail(name, reason, format, varargin)
  error(['mextoolbox:' name ':' reason], [name ': ' format], varargin{:});
end
