% OCTAVE_AFFINITY  The graph of pixelAffinity in vectorised Octave code: one array
% operation per window offset, then a sort into the module's order. A peer in the
% benchmarks.
function [first, second, weight] = octave_affinity(image, radius)
  M = rows(image); L = floor(numel(image) / M / 3);
  planes = reshape(image(1:3*L*M), L, M, 3);
  F = cat(3, 0.05 * planes, repmat((0:L-1)' * 0.001, 1, M), repmat((0:M-1) * 0.001, L, 1));
  [J, I] = meshgrid(0:M-1, 0:L-1);
  first = {}; second = {}; weight = {}; order = {};
  offset = 0;
  for di = -radius:radius
    for dj = -radius:radius
      offset = offset + 1;
      if di == 0 && dj == 0, continue; end
      rows1 = max(0, -di):min(L - 1, L - 1 - di);
      cols1 = max(0, -dj):min(M - 1, M - 1 - dj);
      s = zeros(numel(rows1), numel(cols1));
      for t = 1:5
        d = F(rows1 + 1, cols1 + 1, t) - F(rows1 + 1 + di, cols1 + 1 + dj, t);
        s = s + d .* d;
      end
      w = exp(-s);
      keep = w > 0;
      i1 = I(rows1 + 1, cols1 + 1); j1 = J(rows1 + 1, cols1 + 1);
      first{end+1} = i1(keep) + j1(keep) * L;
      second{end+1} = i1(keep) + di + (j1(keep) + dj) * L;
      weight{end+1} = w(keep);
      order{end+1} = [i1(keep) * M + j1(keep), repmat(offset, nnz(keep), 1)];
    end
  end
  [~, sorted] = sortrows(vertcat(order{:}));
  first = vertcat(first{:})(sorted);
  second = vertcat(second{:})(sorted);
  weight = vertcat(weight{:})(sorted);
end
