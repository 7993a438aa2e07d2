% SPARSE_DENSITY  Where hist_kernel's choice between its two ways of reading samples
% lies against the way that reads every feature, on sprand histograms of d = 10000 bins
% and n = 2000 samples at a few densities. Each round times every case once, in an
% order that rotates from round to round; the medians and their ratios to the full
% path are printed:
%   full path        hist_kernel(full(X)) with MEXTOOLBOX_CHISQ=dense
%   sparse, chosen   hist_kernel(X), the path chosen by density
%   full(), chosen   hist_kernel(full(X)), the path chosen by density
%   sparse, skip     hist_kernel(X) with MEXTOOLBOX_CHISQ=sparse
%   full(), skip     hist_kernel(full(X)) with MEXTOOLBOX_CHISQ=sparse
%   sparse, dense    hist_kernel(X) with MEXTOOLBOX_CHISQ=dense
% Run from build/toolbox:  octave-cli --eval "densities = [0.05 0.1]; rounds = 5; sparse_density"
1;

function t = timed(X, gamma, path)
  if isempty(path)
    unsetenv('MEXTOOLBOX_CHISQ');
  else
    setenv('MEXTOOLBOX_CHISQ', path);
  end
  tic; hist_kernel(X, gamma); t = toc;
  unsetenv('MEXTOOLBOX_CHISQ');
end

if ~exist('densities', 'var')
  densities = [0.05 0.1 0.2 0.33];
end
if ~exist('rounds', 'var')
  rounds = 5;
end
d = 10000; n = 2000; gamma = 0.5;
names = {'full path', 'sparse, chosen', 'full(), chosen', 'sparse, skip', 'full(), skip', 'sparse, dense'};
fprintf('hist_kernel, d = %d, n = %d, medians of %d rounds (ratio: full path / case)\n', d, n, rounds);
for density = densities
  rand('seed', 19);
  S = sprand(d, n, density);
  F = full(S);
  inputs = {F, S, F, S, F, S};
  paths = {'dense', '', '', 'sparse', 'sparse', 'dense'};
  t = zeros(rounds, numel(names));
  for r = 1:rounds
    order = circshift(1:numel(names), [0, r - 1]);
    for c = order
      t(r, c) = timed(inputs{c}, gamma, paths{c});
    end
  end
  m = median(t, 1);
  fprintf('%5.1f%% (%.2f%% stored):', 100 * density, 100 * nnz(S) / numel(S));
  for c = 1:numel(names)
    fprintf('  %s %.0f ms (%.2fx)', names{c}, 1000 * m(c), m(1) / m(c));
  end
  fprintf('\n');
end
