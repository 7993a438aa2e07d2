function [model, F] = lrk_model(name, kernel, X, opts, want_features)
% LRK_MODEL  What LRK_HIST_FIT and LRK_HIST_PAIR_FIT share: the checks of X and of the
% parameters, the defaults, the factorisation and the lean model built from it.
  started = tic;
  say = @(varargin) verbose_line(opts.verbose, name, started, varargin{:});
  X = lrk_samples(name, X, 'X', opts.observationsIn, []);
  [d, n] = size(X);
  say('X has %d samples of %d features (%s), values checked', n, d, ternary(issparse(X), 'sparse', 'full'));
  pair = strcmp(kernel, 'chi2pair');
  if pair
    if isempty(opts.split)
      error(['mextoolbox:' name ':nargin'], '%s: the split is needed: give ''Split'', S (features 1..S and S+1..d).', name);
    end
    if ~opts.positional && opts.split > d
      error(['mextoolbox:' name ':value'], '%s: ''Split'' is %d, but the samples have %d features.', ...
            name, opts.split, d);
    end
  end
  if opts.positional
    % The positional form: ETA absolute, R as LRK_HIST takes it (capped at n).
    gamma = check_gamma(name, opts.gamma, 'GAMMA');
    eta = opts.eta;
    if ~isa(eta, 'double') || ~isreal(eta) || issparse(eta) || isempty(eta) || ~(eta(1) >= 0)
      error(['mextoolbox:' name ':value'], ...
            '%s: ETA should be a residual sum of 0 or more (the trace of the kernel is the number of samples).', name);
    end
    r = opts.r;
  else
    if isempty(opts.gamma)
      if n < 2
        error(['mextoolbox:' name ':size'], ...
              '%s: X has %d sample; gamma from hist_gamma needs at least 2: give ''Gamma''.', name, n);
      end
      gamma = hist_gamma(X);
      say('gamma %.6g from hist_gamma', gamma);
    else
      gamma = opts.gamma;
    end
    if isempty(opts.rank)
      r = min(256, n);
    elseif opts.rank > n
      error(['mextoolbox:' name ':value'], ...
            '%s: ''Rank'' is %d, but X has %d samples; the rank is at most the number of samples.', ...
            name, opts.rank, n);
    else
      r = opts.rank;
    end
    tolerance = 0;
    if ~isempty(opts.tolerance)
      tolerance = opts.tolerance;
    end
    eta = tolerance * n;   % the kernel's trace is n: every diagonal entry is 1
  end
  if strcmp(opts.pivots, 'random')
    seed = 0;
    if ~isempty(opts.seed)
      seed = opts.seed;
    end
    pivot_args = {'random', seed};
  else
    seed = [];
    pivot_args = {};
  end
  if pair
    [G, P, k, ratio] = lrk_hist_pair(X, gamma, eta, r, opts.split, pivot_args{:});
    split = fix(opts.split(1));
  else
    [G, P, k, ratio] = lrk_hist(X, gamma, eta, r, pivot_args{:});
    split = [];
  end
  say('factorised: rank %d, residual ratio %.4g (%s pivots)', k, ratio, opts.pivots);
  asked = min(fix(r(1)), n);
  if k < asked && ratio <= 0
    warning(['mextoolbox:' name ':residual'], ...
            ['%s: the factorisation stopped at rank %d of %d: the residual sum is %g, not positive, so ' ...
             'the other samples add nothing the pivots do not give (repeated samples, or rounding).'], ...
            name, k, asked, ratio * n);
  end
  pivots = P(1:k);
  samples = X(:, pivots);
  if ~issparse(samples) && nnz(samples) < numel(samples) / 2
    samples = sparse(samples);   % mostly zeros: kept as they would be stored sparse
  end
  model = struct('kernel', kernel, 'gamma', gamma, 'split', split, 'rank', k, 'ratio', ratio, ...
                 'pivots', pivots, 'samples', samples, 'block', G(1:k, 1:k), ...
                 'observationsIn', opts.observationsIn, 'pivoting', opts.pivots, 'seed', seed);
  F = [];
  if want_features
    in_sample_order = zeros(size(P));
    in_sample_order(P) = 1:numel(P);
    F = G(in_sample_order, 1:k);
    say('features of the %d training samples in sample order', n);
  end
end

function verbose_line(verbose, name, started, varargin)
  if verbose
    fprintf('%s: %s (%.3f s)\n', name, sprintf(varargin{:}), toc(started));
  end
end
