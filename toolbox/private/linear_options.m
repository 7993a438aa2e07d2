function options = linear_options(name, options, pairs)
% LINEAR_OPTIONS  NAME, VALUE pairs into the fields of OPTIONS (the names in lower
% case), for LINEAR_FIT and LINEAR_PREDICT; an unknown name is refused.
  if mod(numel(pairs), 2) ~= 0
    error(['mextoolbox:' name ':nargin'], '%s: options come in NAME, VALUE pairs.', name);
  end
  for k = 1:2:numel(pairs)
    key = pairs{k};
    if ~ischar(key) || ~isfield(options, lower(key))
      known = fieldnames(options);
      error(['mextoolbox:' name ':value'], '%s: unknown option; the options are %s.', name, ...
            sprintf('%s ', known{:}));
    end
    options.(lower(key)) = pairs{k + 1};
  end
end
