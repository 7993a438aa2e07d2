function check_model(name, model)
% CHECK_MODEL  Refuses a MODEL that LRK_HIST_FIT or LRK_HIST_PAIR_FIT did not give as
% it is: every field of the class and shape the fit gave it, and the fields in
% agreement with each other. The message names the field and what was expected.
% A model saved before the field observationsIn existed is read as 'columns'.
  fields = {'kernel', 'gamma', 'split', 'rank', 'ratio', 'pivots', 'samples', 'block'};
  if ~isstruct(model) || numel(model) ~= 1 || ~all(isfield(model, fields))
    refuse(name, 'MODEL should be the struct that lrk_hist_fit or lrk_hist_pair_fit returns, with the fields %s.', ...
           strjoin(fields, ', '));
  end
  if ~is_text(model.kernel) || ~any(strcmp(model.kernel, {'chi2', 'chi2pair'}))
    refuse(name, 'MODEL.kernel should be ''chi2'' or ''chi2pair'', a row of characters.');
  end
  if ~is_real(model.gamma) || numel(model.gamma) ~= 1 || ~(model.gamma > 0 && model.gamma < Inf)
    refuse(name, 'MODEL.gamma should be one positive finite double.');
  end
  if ~is_real(model.ratio) || numel(model.ratio) ~= 1
    refuse(name, 'MODEL.ratio should be one double.');
  end
  k = model.rank;
  if ~is_real(k) || numel(k) ~= 1 || ~(k >= 0 && k == fix(k) && k < Inf)
    refuse(name, 'MODEL.rank should be one whole number, 0 or more.');
  end
  samples = model.samples;
  if ~isa(samples, 'double') || ~isreal(samples) || ndims(samples) ~= 2
    refuse(name, 'MODEL.samples should be a real double matrix, the pivots'' samples.');
  end
  if size(samples, 2) ~= k
    refuse(name, 'MODEL.rank is %d, but MODEL.samples has %d columns; they should be equal.', k, size(samples, 2));
  end
  if ~is_real(model.block) || ~isequal(size(model.block), [k k])
    refuse(name, 'MODEL.block should be a %d-by-%d real double matrix (MODEL.rank is %d); it is %s.', ...
           k, k, k, describe(model.block));
  end
  if any(any(triu(model.block, 1) ~= 0)) || any(~isfinite(model.block(:)))
    refuse(name, 'MODEL.block should be finite and lower triangular, as the fit gives it.');
  end
  pivots = model.pivots;
  if ~is_real(pivots) || numel(pivots) ~= k || (k > 0 && size(pivots, 1) ~= 1) ...
     || any(pivots ~= fix(pivots) | pivots < 1) || numel(unique(pivots)) ~= k
    refuse(name, 'MODEL.pivots should be a row of %d distinct sample numbers (MODEL.rank is %d).', k, k);
  end
  if strcmp(model.kernel, 'chi2')
    if ~isempty(model.split) || ~isa(model.split, 'double')
      refuse(name, 'MODEL.split should be [] for a ''chi2'' model.');
    end
  else
    s = model.split;
    if ~is_real(s) || numel(s) ~= 1 || ~(s >= 0 && s == fix(s) && s <= size(samples, 1))
      refuse(name, 'MODEL.split should be one whole number from 0 to %d, the features of MODEL.samples.', ...
             size(samples, 1));
    end
  end
  if isfield(model, 'observationsIn') ...
     && (~is_text(model.observationsIn) || ~any(strcmp(model.observationsIn, {'columns', 'rows'})))
    refuse(name, 'MODEL.observationsIn should be ''columns'' or ''rows''.');
  end
  check_histograms(name, samples, 'MODEL.samples', false);
end

function refuse(name, varargin)
  error(['mextoolbox:' name ':value'], '%s: %s', name, sprintf(varargin{:}));
end

function yes = is_text(value)
  yes = ischar(value) && size(value, 1) == 1 && ndims(value) == 2;
end

function yes = is_real(value)
  yes = isa(value, 'double') && isreal(value) && ~issparse(value) && ndims(value) == 2;
end

function text = describe(value)
  text = sprintf('%s of size %s', class(value), sprintf('%dx', size(value)));
  text = text(1:end - 1);
end
