function opts = lrk_fit_options(name, args, positional)
% LRK_FIT_OPTIONS  The inputs of LRK_HIST_FIT and LRK_HIST_PAIR_FIT after X: either
% none or all of the POSITIONAL ones (their names, in order), then name-value options.
% Gives a struct with a field per option; [] marks one not given.
  opts = struct('gamma', [], 'eta', [], 'r', [], 'split', [], 'rank', [], 'tolerance', [], ...
                'observationsIn', 'columns', 'verbose', false, 'pivots', 'greedy', 'seed', [], ...
                'positional', false);
  leading = 0;
  while leading < numel(args) && ~ischar(args{leading + 1})
    leading = leading + 1;
  end
  if leading ~= 0 && leading ~= numel(positional)
    error(['mextoolbox:' name ':nargin'], ...
          '%s: give X alone or X, %s, each then followed by name-value options; %d inputs given.', ...
          name, upper(strjoin(positional, ', ')), numel(args) + 1);
  end
  if leading > 0
    opts.positional = true;
    for k = 1:leading
      opts.(positional{k}) = args{k};
    end
  end
  rest = args(leading + 1:end);
  if mod(numel(rest), 2) ~= 0
    error(['mextoolbox:' name ':nargin'], '%s: options come in name-value pairs; ''%s'' has no value.', ...
          name, rest{end});
  end
  names = {'Gamma', 'Rank', 'Tolerance', 'ObservationsIn', 'Verbose', 'Pivots', 'Seed'};
  if any(strcmp(positional, 's'))
    names{end + 1} = 'Split';
  end
  for k = 1:2:numel(rest)
    option = rest{k};
    value = rest{k + 1};
    known = strcmpi(option, names);
    if ~ischar(option) || size(option, 1) ~= 1 || ~any(known)
      error(['mextoolbox:' name ':value'], '%s: options are name-value pairs with the names %s.', ...
            name, strjoin(names, ', '));
    end
    option = names{known};
    given_twice = opts.positional && any(strcmp(option, {'Gamma', 'Rank', 'Tolerance', 'Split'}));
    if given_twice
      error(['mextoolbox:' name ':value'], ...
            '%s: ''%s'' is an option of the form without positional inputs; %s are given.', ...
            name, option, upper(strjoin(positional, ', ')));
    end
    switch option
      case 'Gamma'
        opts.gamma = check_gamma(name, value, '''Gamma''');
      case 'Rank'
        if ~is_whole(value) || value < 0
          error(['mextoolbox:' name ':value'], '%s: ''Rank'' should be a whole number, 0 or more.', name);
        end
        opts.rank = value;
      case 'Tolerance'
        if ~is_real_scalar(value) || ~(value >= 0 && value < 1)
          error(['mextoolbox:' name ':value'], ...
                '%s: ''Tolerance'' should be a share of the kernel''s trace, from 0 up to (not including) 1.', name);
        end
        opts.tolerance = value;
      case 'ObservationsIn'
        if ~ischar(value) || ~any(strcmpi(value, {'columns', 'rows'})) || size(value, 1) ~= 1
          error(['mextoolbox:' name ':value'], '%s: ''ObservationsIn'' should be ''columns'' or ''rows''.', name);
        end
        opts.observationsIn = lower(value);
      case 'Verbose'
        if ~(islogical(value) || is_real_scalar(value)) || numel(value) ~= 1
          error(['mextoolbox:' name ':value'], '%s: ''Verbose'' should be true or false.', name);
        end
        opts.verbose = logical(value);
      case 'Pivots'
        if ~ischar(value) || ~any(strcmpi(value, {'greedy', 'random'})) || size(value, 1) ~= 1
          error(['mextoolbox:' name ':value'], '%s: ''Pivots'' should be ''greedy'' or ''random''.', name);
        end
        opts.pivots = lower(value);
      case 'Seed'
        if ~is_whole(value) || value < 0 || value >= 2^53
          error(['mextoolbox:' name ':value'], '%s: ''Seed'' should be a whole number from 0 to 2^53 - 1.', name);
        end
        opts.seed = value;
      case 'Split'
        if ~is_whole(value) || value < 0
          error(['mextoolbox:' name ':value'], '%s: ''Split'' should be a whole number, 0 or more.', name);
        end
        opts.split = value;
    end
  end
  if ~isempty(opts.seed) && ~strcmp(opts.pivots, 'random')
    error(['mextoolbox:' name ':value'], '%s: ''Seed'' goes with ''Pivots'', ''random''.', name);
  end
end

function yes = is_real_scalar(value)
  yes = isnumeric(value) && isreal(value) && ~issparse(value) && numel(value) == 1;
end

function yes = is_whole(value)
  yes = is_real_scalar(value) && value == fix(value) && value < Inf;
end
