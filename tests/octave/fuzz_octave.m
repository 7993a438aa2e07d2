function failures = fuzz_octave(seed, calls, seconds, only)
% FUZZ_OCTAVE  Random calls of every module of the toolbox from Octave, with Octave's
% own kinds of array: diagonal and permutation matrices, ranges, logical, integer,
% complex, sparse, single and N-D arrays, besides the other classes and special
% scalars. Each call starts from arguments the module accepts and most calls then get
% a few random changes. After each call it checks that
%   - a rejected call raised mextoolbox:NAME:REASON, REASON from the toolbox's list;
%   - no input changed, except the first input of an in-place module, which holds
%     exactly its update (or, where Octave hands the module a temporary copy of a
%     diagonal, range or permutation matrix, is unchanged or the call is refused);
%   - an accepted call's results are those of the plain m-code reference below, bit
%     for bit (any NaN matches any NaN);
%   - for the eigensolver, whose results no m-code matches bit for bit: what
%     spectralEmbedding and pixelSegments promise (orthonormal vectors, residuals at
%     most the tolerance and as returned, descending leading values, labels 1..k, the
%     same bits on a second call, pixelSegments' embedding that of spectralEmbedding on
%     pixelGraph's normalised graph), and a refusal notConverged only where the
%     options leave the solver too few steps or too tight a tolerance.
% FUZZ_OCTAVE(SEED, CALLS, SECONDS) makes CALLS calls (or calls for SECONDS seconds)
% from SEED; FUZZ_OCTAVE(SEED, [], [], INDEX) makes call INDEX again on its own, shows
% it and saves its inputs (args, nout, aliases) in TEMPDIR/fuzz_octave_call.mat. Returns the number of failed calls and errors when there is one.

  if nargin < 4
    only = [];
  end
  table = module_table();
  failures = 0;
  known = 0;
  tally = zeros(numel(table), 2);
  start = tic();
  index = 0;
  while true
    if ~isempty(only)
      if sum(tally(:)) > 0, break; end
      index = only;
    else
      if ~isempty(calls) && index >= calls, break; end
      if ~isempty(seconds) && toc(start) >= seconds, break; end
    end
    % Each call from its own state, made of the seed and the call's index.
    rand('twister', [mod(seed, 2^32); index]);
    randn('state', [mod(seed, 2^32); index]);
    entry = table{randi(numel(table))};
    [args, nout, aliases] = entry.accepted();
    if rand() < 0.6
      [args, nout, aliases] = mutate(args, nout, aliases);
    end
    text = sprintf('%s(%s) with %d outputs; again: fuzz_octave(%d, [], [], %d)', entry.name, ...
                   describe(args, aliases), nout, seed, index);
    if ~isempty(only)
      fprintf('%s\n', text);
      saved = fullfile(tempdir(), 'fuzz_octave_call.mat');
      save('-binary', saved, 'args', 'nout', 'aliases');
      fprintf('its inputs: %s\n', saved);
    end
    [problems, accepted, storage] = run_call(entry, args, nout, aliases);
    known = known + storage;
    row = find(strcmp(entry.name, cellfun(@(e) e.name, table, 'UniformOutput', false)));
    tally(row, 2 - accepted) = tally(row, 2 - accepted) + 1;
    if ~isempty(problems)
      failures = failures + 1;
      if failures <= 20
        fprintf('FAILED: %s\n  %s\n', strjoin(problems, '; '), text);
      end
    end
    if isempty(only)
      index = index + 1;
    end
  end
  fprintf('%-22s %9s %9s\n', 'module', 'accepted', 'rejected');
  for k = 1:numel(table)
    fprintf('%-22s %9d %9d\n', table{k}.name, tally(k, 1), tally(k, 2));
  end
  fprintf(['%d calls with seed %d in %.1f s; %d failures; %d in-place calls on a diagonal, range or ' ...
           'permutation matrix, which Octave hands over as a temporary copy\n'], ...
          sum(tally(:)), seed, toc(start), failures, known);
  if failures > 0
    error('fuzz_octave: %d calls failed', failures);
  end
  if isempty(only) && sum(tally(:)) >= 50 * numel(table) && any(sum(tally, 2) == 0)
    error('fuzz_octave: some modules were never called');
  end
end

% ---- the modules ----

function table = module_table()
  table = {
    entry('hist_kernel', false, @gen_kernel, @ref_hist_kernel)
    entry('hist_distance', false, @gen_distance, @ref_hist_distance)
    entry('hist_gamma', false, @gen_gamma, @ref_hist_gamma)
    entry('hist_feature_map', false, @gen_feature_map, @ref_feature_map)
    entry('lrk_hist', false, @() gen_lowrank(false), @(a, n, al) ref_lrk_hist(a, n, false))
    entry('lrk_hist_pair', false, @() gen_lowrank(true), @(a, n, al) ref_lrk_hist(a, n, true))
    entry('lrk_hist_extend', false, @() gen_extend(false), @(a, n, al) ref_extend(a, false))
    entry('lrk_hist_pair_extend', false, @() gen_extend(true), @(a, n, al) ref_extend(a, true))
    entry('pixelAffinity', false, @gen_affinity, @ref_affinity)
    entry('pixelGraph', false, @gen_graph, @ref_graph)
    entry('spectralEmbedding', false, @gen_spectral, [], @check_spectral, @spectral_unreachable)
    entry('pixelSegments', false, @gen_segments, [], @check_segments, @segments_unreachable)
    entry('ipOuterPlus', true, @() gen_outer(false), @(a, n, al) ref_outer(a, al, 1))
    entry('ipOuterMinus', true, @() gen_outer(true), @(a, n, al) ref_outer(a, al, -1))
    entry('ipArrayPlus', true, @gen_array_plus, @ref_array_plus)
    entry('ipScalarPlus', true, @gen_scalar_plus, @ref_scalar_plus)
    entry('l2unit', false, @() gen_rows(1, 'double'), @(a, n, al) ref_l2unit(a, 'double'))
    entry('l2unit_typed', false, @() gen_rows(1, ''), @(a, n, al) ref_l2unit(a, ''))
    entry('dotscale', false, @() gen_rows(3, 'double'), @(a, n, al) ref_dotscale(a, 'double'))
    entry('dotscale_typed', false, @() gen_rows(3, ''), @(a, n, al) ref_dotscale(a, ''))
  };
  present = cellfun(@(e) exist(e.name) > 0, table);
  table = table(present);
end

% A module has a bit-for-bit reference, or (for the eigensolver's results, which no
% m-code can match bit for bit) a check of what it promises, CHECK(args, out, nout),
% which returns its problems. UNREACHABLE(args) says whether the options leave the
% solver too few steps or too tight a tolerance, so that a refusal notConverged is
% the answer the module owes.
function e = entry(name, in_place, accepted, reference, check, unreachable)
  if nargin < 5
    check = [];
    unreachable = [];
  end
  e = struct('name', name, 'in_place', in_place, 'accepted', accepted, 'reference', reference, ...
             'check', check, 'unreachable', unreachable);
end

function X = histograms(d, n)
  X = rand(d, n) * 3;
  X(rand(d, n) < 0.15) = 0;
end

function g = some_gamma()
  g = 2 * rand();
end

function [args, nout, aliases] = gen_kernel()
  d = randi([0 6]);
  args = {histograms(d, randi([0 12])), some_gamma()};
  if rand() < 0.4
    args{3} = histograms(d, randi([0 12]));
  end
  nout = 1;
  aliases = zeros(1, numel(args));
end

function [args, nout, aliases] = gen_distance()
  d = randi([0 6]);
  args = {histograms(d, randi([0 12]))};
  if rand() < 0.4
    args{2} = histograms(d, randi([0 12]));
  end
  nout = 1;
  aliases = zeros(1, numel(args));
end

function [args, nout, aliases] = gen_gamma()
  args = {histograms(randi([0 6]), randi([2 12]))};
  nout = 1;
  aliases = 0;
end

function [args, nout, aliases] = gen_feature_map()
  X = histograms(randi([0 6]), randi([0 12]));
  if rand() < 0.4
    X = sparse(X);
  end
  args = {X};
  if rand() < 0.6
    args{2} = randi([0 4]);
    if rand() < 0.5
      args{3} = 0.05 + rand();
    end
  end
  nout = 1;
  aliases = zeros(1, numel(args));
end

function [args, nout, aliases] = gen_lowrank(pair)
  d = randi([0 6]);
  n = randi([0 30]);
  etas = [1e-6 1e-3 0.1 1];
  args = {histograms(d, n), some_gamma(), etas(randi(4)), randi([-1, n + 2])};
  if pair
    args{5} = randi([0 d]);
  end
  nout = randi([0 4]);
  aliases = zeros(1, numel(args));
end

function [args, nout, aliases] = gen_extend(pair)
  d = randi([0 5]);
  X = histograms(d, randi([0 20]));
  gamma = some_gamma();
  r = randi([0 8]);
  if pair
    s = randi([0 d]);
    [G, P] = lrk_hist_pair(X, gamma, 1e-6, r, s);
    args = {histograms(d, randi([0 8])), X, gamma, G, P, s};
  else
    [G, P] = lrk_hist(X, gamma, 1e-6, r);
    args = {histograms(d, randi([0 8])), X, gamma, G, P};
  end
  nout = randi([0 1]);
  aliases = zeros(1, numel(args));
end

function [args, nout, aliases] = gen_affinity()
  M = randi([0 7]);
  L = randi([0 7]);
  image = randi([0 255], M, L, 3);
  if rand() < 0.5
    image = reshape(image, M, 3 * L);
  end
  args = {image, randi([-1 3])};
  nout = randi([0 3]);
  aliases = zeros(1, 2);
end

% The same images, now and then with the form 'normalized' (or a word it refuses).
function [args, nout, aliases] = gen_graph()
  [args, nout, aliases] = gen_affinity();
  nout = randi([0 2]);
  if rand() < 0.5
    if rand() < 0.8, args{end + 1} = 'normalized'; else, args{end + 1} = 'Laplacian'; end
    aliases = zeros(1, 3);
  end
end

% A small picture's pixels of 0..255 (H x W x 3): noise, a flat field with a block of
% another colour, or smooth ramps. Their normalised graphs have spread, clustered and
% repeated eigenvalues.
function picture = some_picture(H, W)
  switch randi(3)
    case 1
      picture = randi([0 255], H, W, 3);
    case 2
      picture = repmat(randi([0 255], 1, 1, 3), H, W);
      picture(randi(H):end, randi(W):end, :) = randi([0 255]);
    case 3
      [c, r] = meshgrid(1:W, 1:H);
      picture = cat(3, 100 + 3 * r, 120 + 2 * c, 90 + r + c);
  end
end

% A grid of at most 300 pixels, at most 20 on a side.
function [H, W] = small_grid()
  H = randi([1 20]);
  W = randi([1 min(20, floor(300 / H))]);
end

% Name-value pairs in a random order, each name in one of its spellings.
function args = with_options(args, names, values)
  for p = randperm(numel(names))
    spellings = {names{p}, lower(names{p}), upper(names{p})};
    args = [args, {spellings{randi(3)}, values{p}}];
  end
end

% spectralEmbedding: the normalised graph of a small picture (with its 'ImageSize',
% now and then the transposed grid, or without), or a random sparse symmetric matrix,
% values in [-1, 1], now and then with a diagonal; k from 0 to a few; 'Tolerance' and
% 'MaxIterations' now and then. Tolerances that the filter steps do not reach on a
% pixel graph go only with the dense solve (at most 120 rows), and those below
% rounding only with that, so that no call runs for long, whatever MaxIterations
% becomes.
function [args, nout, aliases] = gen_spectral()
  names = {};
  values = {};
  if rand() < 2 / 3
    [H, W] = small_grid();
    N = pixelGraph(some_picture(H, W), randi([0 3]), 'normalized');
    if rand() < 0.6
      names{end + 1} = 'ImageSize';
      if rand() < 0.8, values{end + 1} = [H W]; else, values{end + 1} = [W H]; end
    end
    tolerances = [0.3 1e-1 1e-2 1e-3 1e-4];
  else
    n = randi([0 300]);
    R = sprand(n, n, 0.002 + 0.05 * rand());
    R = spfun(@(x) round(200 * x) / 100 - 1, R);
    N = R + R';
    if rand() < 0.3
      N = N + spdiags(linspace(0, 2, n)', 0, n, n);
    end
    tolerances = [0.3 1e-1 1e-2 1e-4 1e-8 1e-11];
  end
  n = size(N, 1);
  if n <= 120
    tolerances = [tolerances 1e-8 1e-14];
  end
  k = randi([1 max(1, min(n, 6))]);
  if n == 0 || rand() < 0.05, k = 0; end
  if rand() < 0.5
    names{end + 1} = 'Tolerance';
    values{end + 1} = tolerances(randi(numel(tolerances)));
  end
  if rand() < 0.4
    steps = [1 2 5 30 300 1000];
    names{end + 1} = 'MaxIterations';
    values{end + 1} = steps(randi(numel(steps)));
  end
  args = with_options({N, k}, names, values);
  nout = randi([0 4]);
  aliases = zeros(1, numel(args));
end

% pixelSegments: small pictures of every class it takes, colour or grey, in their
% class's scale (uint16 with noise in the low byte, single and double in [0, 1]);
% k from 1 to a few; 'Radius' and 'Tolerance' now and then, tight tolerances only
% with the dense solve.
function [args, nout, aliases] = gen_segments()
  [H, W] = small_grid();
  values = some_picture(H, W);
  if rand() < 0.3
    values = values(:, :, 1);
  end
  switch randi(4)
    case 1, image = uint8(values);
    case 2, image = uint16(values * 257 + randi([0 256], size(values)));
    case 3, image = single(values / 255);
    case 4, image = values / 255;
  end
  names = {};
  options = {};
  if rand() < 0.5
    names{end + 1} = 'Radius';
    options{end + 1} = randi([0 4]);
  end
  if rand() < 0.5
    tolerances = [0.3 1e-1 1e-2 5e-3 1e-3 1e-4];
    if H * W <= 120, tolerances = [tolerances 1e-8 1e-14]; end
    names{end + 1} = 'Tolerance';
    options{end + 1} = tolerances(randi(numel(tolerances)));
  end
  args = with_options({image, randi([1 min(H * W, 6)])}, names, options);
  nout = randi([0 2]);
  aliases = zeros(1, numel(args));
end

function [args, nout, aliases] = gen_outer(down)
  M = randi([0 7]);
  N = randi([0 7]);
  if down
    N = min(M, N);
    x = single(randn(M, 1));
  else
    x = single(randn(max(M, N) + randi([0 2]), 1));
    if rand() < 0.5, x = x.'; end
  end
  args = {single(randn(M, N)), x};
  nout = 0;
  aliases = zeros(1, 2);
end

function [args, nout, aliases] = gen_array_plus()
  shape = [randi([0 7]), randi([0 7])];
  args = {single(randn(shape)), single(randn(shape))};
  nout = 0;
  aliases = zeros(1, 2);
end

function [args, nout, aliases] = gen_scalar_plus()
  args = {single(randn(randi([0 7]), randi([0 7]))), single(randn(1, randi([1 3])))};
  nout = 0;
  aliases = zeros(1, 2);
end

function [args, nout, aliases] = gen_rows(count, kind)
  if isempty(kind)
    kinds = {'double', 'single'};
    kind = kinds{randi(2)};
  end
  shape = [randi([0 9]), randi([0 9])];
  args = cell(1, count);
  for k = 1:count
    args{k} = cast(randn(shape), kind);
  end
  nout = 1;
  aliases = zeros(1, count);
end

% ---- changes to accepted arguments ----

function [args, nout, aliases] = mutate(args, nout, aliases)
  for change = 1:randi(3)
    n = numel(args);
    k = randi(max(n, 1));
    switch randi(7)
      case 1
        nout = randi([0 5]);
      case {2, 3}
        if n > 0
          [args, aliases] = unshare(args, aliases, k);
          args{k} = convert(args{k});
          aliases(k) = 0;
        end
      case 4
        if n > 0
          args = args(1:randi([0, n - 1]));
          aliases = aliases(1:numel(args));
          aliases(aliases > numel(args)) = 0;
        end
      case 5
        args{end + 1} = convert(rand(randi([0 3]), randi([0 3])));
        aliases(end + 1) = 0;
      case 6
        % The same array as another input: Octave passes its storage to both.
        if n >= 2
          j = randi(n);
          if j ~= k && aliases(j) == 0 && ~any(aliases == k)
            args{k} = args{j};
            aliases(k) = j;
          end
        end
      case 7
        if n > 0
          [args, aliases] = unshare(args, aliases, k);
          args{k} = special_scalar();
          aliases(k) = 0;
        end
    end
  end
end

% Input k and the inputs that were input k again (or that input k was again) get
% storage of their own, of the same class: a conversion of input k may keep sharing
% its storage (single of a single array, reshape), and no input may share storage
% unknown to the references.
function [args, aliases] = unshare(args, aliases, k)
  for j = [k, find(aliases == k)]
    if aliases(j) > 0 || j ~= k
      args{j} = own_copy(args{j});
      aliases(j) = 0;
    end
  end
end

function y = own_copy(x)
  y = x;
  if islogical(x)
    y = x & true;
  elseif ischar(x)
    y = char(double(x));
  elseif isnumeric(x)
    y = x * 1;
  end
end

function v = special_scalar()
  values = {NaN, Inf, -Inf, -0, 0, 1, -1, 0.5, 2^31 - 1, 2^31, -2^31 - 1, 1e308, 4.5e15, [], zeros(1, 0)};
  v = values{randi(numel(values))};
end

% The same values in another of Octave's kinds of array, or something else altogether.
function y = convert(x)
  kinds = {'single', 'double', 'int32', 'uint8', 'int8', 'int64', 'logical', 'complex', 'sparse', 'diag', ...
           'range', 'perm', 'nd', 'char', 'cell', 'struct', 'handle', 'bool_sparse', 'row', 'empty'};
  kind = kinds{randi(numel(kinds))};
  y = x;
  if ~isnumeric(x) && ~islogical(x)
    x = double(rand(2, 3));
  end
  x = full(x);
  if ~isreal(x) && ~strcmp(kind, 'complex') && ~strcmp(kind, 'cell') && ~strcmp(kind, 'struct')
    x = real(x);
  end
  switch kind
    case 'single', y = single(x);
    case 'double', y = double(x);
    case 'int32', y = int32(x);
    case 'uint8', y = uint8(x);
    case 'int8', y = int8(x);
    case 'int64', y = int64(x);
    case 'logical', y = logical(double(x) ~= 0);
    case 'complex', y = complex(double(x), double(rand(size(x)) < 0.5));
    case 'sparse'
      if ndims(x) == 2, y = sparse(double(x)); end
    case 'bool_sparse'
      if ndims(x) == 2, y = sparse(double(x) ~= 0); end
    case 'diag'
      % A diagonal matrix of x's shape, its diagonal from x.
      if ndims(x) == 2
        v = double(x(1:min(size(x)) * (size(x, 1) + 1) - size(x, 1)));
        v = v(1:min(size(x)));
        y = diag(v, size(x, 1), size(x, 2));
        if isa(x, 'single'), y = single(y); end
      end
    case 'range'
      n = numel(x);
      y = (0:n - 1) * 0.25 + 1;
    case 'perm'
      n = randi([0 6]);
      y = eye(n)(randperm(n), :);
    case 'nd'
      sizes = size(x);
      y = reshape(x, [sizes(1), 1, prod(sizes(2:end))]);
    case 'char'
      v = double(x);
      v(~isfinite(v)) = 0;
      y = char(65 + mod(abs(v), 26));
    case 'cell', y = num2cell(x);
    case 'struct', y = struct('x', x);
    case 'handle', y = @sin;
    case 'row', y = double(x(:).');
    case 'empty', y = zeros(0, size(x, 2));
  end
end

function text = describe(args, aliases)
  parts = cell(1, numel(args));
  for k = 1:numel(args)
    x = args{k};
    if aliases(k) > 0
      parts{k} = sprintf('input %d again', aliases(k));
      continue;
    end
    kind = class(x);
    if isnumeric(x) && ~isreal(x), kind = ['complex ' kind]; end
    if issparse(x), kind = ['sparse ' kind]; end
    type = typecast_name(x);
    if ~isempty(type), kind = [type ' ' kind]; end
    shape = sprintf('%dx', size(x));
    parts{k} = sprintf('%s %s', kind, shape(1:end - 1));
    if (isnumeric(x) || islogical(x)) && numel(x) == 1
      parts{k} = sprintf('%s %.17g', parts{k}, double(x));
    elseif isnumeric(x) && isreal(x) && ~issparse(x) && numel(x) == 2
      parts{k} = sprintf('%s %s', parts{k}, mat2str(double(x(:).'), 17));
    elseif ischar(x) && size(x, 1) == 1 && numel(x) <= 20
      parts{k} = sprintf('%s ''%s''', parts{k}, x);
    end
  end
  text = strjoin(parts, ', ');
end

% Octave's name of the storage kinds that are not full arrays.
function name = typecast_name(x)
  name = '';
  if isnumeric(x) || islogical(x)
    t = typeinfo(x);
    if ~isempty(strfind(t, 'diagonal')), name = 'diagonal';
    elseif ~isempty(strfind(t, 'range')), name = 'range';
    elseif ~isempty(strfind(t, 'permutation')), name = 'permutation';
    end
  end
end

% ---- running and checking a call ----

% An independent copy of an input's values: arithmetic makes a new array, where an
% assignment would share the storage the call may write.
function copy = snapshot(x)
  if islogical(x) || ischar(x)
    copy = double(x);
  elseif isnumeric(x)
    copy = x * 1;
  else
    copy = x;
  end
end

function [problems, accepted, storage] = run_call(entry, args, nout, aliases)
  problems = {};
  storage = 0;
  before = cellfun(@snapshot, args, 'UniformOutput', false);
  classes = cellfun(@class, args, 'UniformOutput', false);
  kinds = cellfun(@typecast_name, args, 'UniformOutput', false);
  out = cell(1, nout);
  accepted = false;
  try
    if nout == 0
      evalc('feval(entry.name, args{:});');
    else
      evalc('[out{:}] = feval(entry.name, args{:});');
    end
    accepted = true;
  catch err
    reasons = 'nargin|nargout|class|size|value|memory|notBuilt';
    if strcmp(err.identifier, ['mextoolbox:' entry.name ':notConverged'])
      if isempty(entry.unreachable) || ~entry.unreachable(args)
        problems{end + 1} = sprintf('did not converge, although its options allow it: %s', err.message);
      end
    elseif isempty(regexp(err.identifier, ['^mextoolbox:' entry.name ':(' reasons ')$'], 'once'))
      problems{end + 1} = sprintf('rejected with identifier "%s": %s', err.identifier, err.message);
    end
  end
  for k = 1:numel(args)
    if ~strcmp(class(args{k}), classes{k}) || ~isequaln(snapshot(args{k}), before{k})
      if ~(accepted && entry.in_place && (k == 1 || aliases(k) == 1 || aliases(1) == k))
        problems{end + 1} = sprintf('input %d changed', k);
      end
    end
  end
  if ~accepted
    % The native build refuses storage it cannot update; either way A stays.
    return;
  end
  try
    if entry.in_place
      expected = entry.reference(before, nout, aliases);
      if ~isempty(kinds{1})
        % Octave hands the module a full copy of a diagonal, range or permutation
        % matrix: the update goes to the copy and A stays as it was.
        storage = 1;
        if ~isequaln(snapshot(args{1}), before{1})
          problems{end + 1} = 'A of a kind without storage of its own changed';
        end
      elseif ~same_values(expected{1}, args{1})
        problems{end + 1} = ['A does not hold its update: ' difference(expected{1}, args{1})];
      end
    elseif nout > 0 && ~isempty(entry.check)
      problems = [problems, entry.check(args, out, nout)];
    elseif nout > 0
      expected = entry.reference(before, nout, aliases);
      problems = [problems, compare_outputs(expected, out, nout, 'from the reference')];
    end
  catch err
    problems{end + 1} = sprintf('accepted, but the reference fails: %s', err.message);
  end
end

% One class, shape, realness and storage (sparse where the reference is), and every
% element the same bits (NaN matches NaN).
function same = same_values(expected, actual)
  same = isequal(size(expected), size(actual)) && strcmp(class(expected), class(actual)) && ...
         isreal(actual) && issparse(actual) == issparse(expected);
  if same && issparse(expected)
    [ie, je, e] = find(expected);
    [ia, ja, a] = find(actual);
    same = isequal(ie(:), ia(:)) && isequal(je(:), ja(:)) && isequal(typecast(e(:), 'uint64'), typecast(a(:), 'uint64'));
  elseif same && ~isempty(expected)
    e = full(expected(:));
    a = full(actual(:));
    if isa(e, 'single'), bits = 'uint32'; else, bits = 'uint64'; end
    same = all((isnan(e) & isnan(a)) | typecast(e, bits) == typecast(a, bits));
  end
end

function text = difference(expected, actual)
  text = sprintf('expected %s %s, got %s %s', class(expected), mat2str(size(expected)), class(actual), ...
                 mat2str(size(actual)));
  if isequal(size(expected), size(actual)) && isnumeric(actual)
    k = find(~(expected(:) == actual(:) | (isnan(expected(:)) & isnan(actual(:)))), 1);
    if ~isempty(k)
      text = sprintf('%s; element %d: expected %.17g, got %.17g', text, k, expected(k), actual(k));
    end
  end
end

% The first NOUT outputs against those expected, each a problem where they differ.
function problems = compare_outputs(expected, actual, nout, what)
  problems = {};
  for slot = 1:nout
    if ~same_values(expected{slot}, actual{slot})
      problems{end + 1} = sprintf('output %d differs %s: %s', slot, what, difference(expected{slot}, actual{slot}));
    end
  end
end

% ---- the references: plain loops in the order the help texts state ----

% The chi-square distance of two columns over the features in `features`.
function s = chi_distance(x, y, features)
  s = 0;
  for f = features
    total = x(f) + y(f);
    if total == 0, total = 1; end
    difference = x(f) - y(f);
    s = s + difference * difference / total;
  end
end

function K = chi_kernel(X, Y, gamma, features, one_set)
  n = size(X, 2);
  m = size(Y, 2);
  K = zeros(n, m);
  for i = 1:n
    for j = 1:m
      K(i, j) = exp((-gamma) * chi_distance(X(:, i), Y(:, j), features));
    end
  end
  if one_set
    K(1:n + 1:end) = 1;
  end
end

% The matrix a module reads: the rows, and the other dimensions as columns.
function X = matrix_of(X)
  sizes = size(X);
  X = reshape(X, sizes(1), prod(sizes(2:end)));
end

function expected = ref_hist_kernel(args, nout, aliases)
  X = matrix_of(args{1});
  gamma = args{2}(1);
  if numel(args) >= 3
    Y = matrix_of(args{3});
    one_set = isequal(size(X), size(Y)) && isequal(typecast(X(:), 'uint64'), typecast(Y(:), 'uint64'));
  else
    Y = X;
    one_set = true;
  end
  expected = {chi_kernel(X, Y, gamma, 1:size(X, 1), one_set)};
end

function expected = ref_hist_distance(args, nout, aliases)
  X = matrix_of(args{1});
  if numel(args) >= 2
    Y = matrix_of(args{2});
  else
    Y = X;
  end
  D = zeros(size(X, 2), size(Y, 2));
  for i = 1:size(X, 2)
    for j = 1:size(Y, 2)
      if numel(args) >= 2 || i ~= j
        D(i, j) = chi_distance(X(:, i), Y(:, j), 1:size(X, 1));
      end
    end
  end
  expected = {D};
end

% The documented formula of the additive chi-square feature map, value by value; a
% sparse X gives the sparse matrix of the same values.
function expected = ref_feature_map(args, nout, aliases)
  X = matrix_of(args{1});
  order = 2; L = 0.5;
  if numel(args) >= 2 && ~isempty(args{2}), order = args{2}; end
  if numel(args) >= 3 && ~isempty(args{3}), L = args{3}; end
  [d, n] = size(X);
  w = 2 * order + 1;
  F = zeros(w * d, n);
  c = [sqrt(L), zeros(1, order)];
  for j = 1:order
    c(j + 1) = sqrt(2 * L / cosh(pi * j * L));
  end
  for i = 1:n
    for f = 1:d
      x = full(X(f, i));
      if x ~= 0
        r = sqrt(x);
        F(w * (f - 1) + 1, i) = c(1) * r;
        t = L * log(x);
        C1 = cos(t); S1 = sin(t); C = C1; S = S1;
        for j = 1:order
          if j > 1
            next_C = C * C1 - S * S1;
            S = S * C1 + C * S1;
            C = next_C;
          end
          F(w * (f - 1) + 2 * j, i) = (c(j + 1) * r) * C;
          F(w * (f - 1) + 2 * j + 1, i) = (c(j + 1) * r) * S;
        end
      end
    end
  end
  if issparse(args{1})
    F = sparse(F);
  end
  expected = {F};
end

% 1 / the mean distance of the pairs i < j: each column's sum over the later columns,
% then those sums in order.
function expected = ref_hist_gamma(args, nout, aliases)
  X = matrix_of(args{1});
  n = size(X, 2);
  total = 0;
  for i = 1:n
    column = 0;
    for j = i + 1:n
      column = column + chi_distance(X(:, i), X(:, j), 1:size(X, 1));
    end
    total = total + column;
  end
  expected = {1 / (total / (n * (n - 1) / 2))};
end

% The kernel entry of samples a and b: one chi-square kernel, or the mean of two.
function k = pair_entry(X, a, b, gamma, split)
  d = size(X, 1);
  if isempty(split)
    k = exp((-gamma) * chi_distance(X(:, a), X(:, b), 1:d));
  else
    first = exp((-gamma) * chi_distance(X(:, a), X(:, b), 1:split));
    second = exp((-gamma) * chi_distance(X(:, a), X(:, b), split + 1:d));
    k = (second + first) * 0.5;
  end
end

function expected = ref_lrk_hist(args, nout, pair)
  X = matrix_of(args{1});
  gamma = args{2}(1);
  tolerance = args{3}(1);
  max_rank = fix(args{4}(1));
  split = [];
  if pair
    split = fix(args{5}(1));
  end
  n = size(X, 2);
  columns = max(max_rank, 0);
  G = zeros(n, columns);
  order = 1:n;
  residual = ones(n, 1);
  total = 0;
  for i = 1:n, total = total + 1; end
  initial = total;
  k = 0;
  pivot = 1;
  while total > tolerance && k < max_rank && k < n
    p = k + 1;
    if pivot ~= p
      order([pivot p]) = order([p pivot]);
      residual([pivot p]) = residual([p pivot]);
      G([pivot p], :) = G([p pivot], :);
    end
    G(p, p) = real_sqrt(residual(p));
    if p == n
      total = 0;
      k = k + 1;
      break;
    end
    for j = p + 1:n
      value = pair_entry(X, order(p), order(j), gamma, split);
      for c = 1:k
        value = value - G(j, c) * G(p, c);
      end
      value = value / G(p, p);
      G(j, p) = value;
      residual(j) = residual(j) - value * value;
    end
    total = 0;
    largest = 0;
    pivot = p + 1;
    for j = p + 1:n
      if residual(j) > largest
        largest = residual(j);
        pivot = j;
      end
      total = total + residual(j);
    end
    k = k + 1;
  end
  expected = {G, order, k, total / initial};
  expected = expected(1:max(nout, 1));
end

% The C library's square root: NaN for a negative number, where Octave's is complex.
function root = real_sqrt(value)
  if value < 0
    root = NaN;
  else
    root = sqrt(value);
  end
end

function expected = ref_extend(args, pair)
  [Y, X, gamma, G, P] = args{1:5};
  split = [];
  if pair
    split = fix(args{6}(1));
  end
  d = size(X, 1);
  n = size(X, 2);
  r = size(G, 2);
  k = 0;
  while k < min(n, r) && G(k + 1, k + 1) > 0
    k = k + 1;
  end
  m = size(Y, 2);
  F = zeros(m, r);
  pivots = X(:, P(1:k));
  if isempty(split)
    K = chi_kernel(Y, pivots, gamma(1), 1:d, same_bits_of(Y, pivots));
  else
    K = (chi_kernel(Y(split + 1:end, :), pivots(split + 1:end, :), gamma(1), 1:d - split, ...
                    same_bits_of(Y(split + 1:end, :), pivots(split + 1:end, :))) + ...
         chi_kernel(Y(1:split, :), pivots(1:split, :), gamma(1), 1:split, ...
                    same_bits_of(Y(1:split, :), pivots(1:split, :)))) * 0.5;
  end
  for i = 1:m
    for c = 1:k
      value = K(i, c);
      for e = 1:c - 1
        value = value - F(i, e) * G(c, e);
      end
      F(i, c) = value / G(c, c);
    end
  end
  expected = {F};
end

function same = same_bits_of(A, B)
  same = isequal(size(A), size(B)) && isequal(typecast(A(:), 'uint64'), typecast(B(:), 'uint64'));
end

function expected = ref_affinity(args, nout, aliases)
  image = args{1};
  % An H x W x 3 image in its own layout (L = H grid rows, M = W columns); any other
  % shape as three planes of floor(N / 3) by its rows.
  sizes = size(image);
  if numel(sizes) == 3 && sizes(3) == 3
    L = sizes(1);
    M = sizes(2);
  else
    M = sizes(1);
    L = floor(prod(sizes(2:end)) / 3);
  end
  R = min(max(fix(args{2}(1)), 0), max(L, M));
  values = double(image(:));
  features = zeros(L, M, 5);
  for p = 1:3
    features(:, :, p) = 0.05 * reshape(values((p - 1) * L * M + (1:L * M)), L, M);
  end
  [I, J] = ndgrid(0:L - 1, 0:M - 1);
  features(:, :, 4) = I * 0.001;
  features(:, :, 5) = J * 0.001;
  first = zeros(0, 1);
  second = zeros(0, 1);
  weight = zeros(0, 1);
  for i = 0:L - 1
    for j = 0:M - 1
      f = squeeze(features(i + 1, j + 1, :));
      for i2 = max(0, i - R):min(i + R, L - 1)
        for j2 = max(0, j - R):min(j + R, M - 1)
          if i2 == i && j2 == j, continue; end
          g = squeeze(features(i2 + 1, j2 + 1, :));
          s = 0;
          for t = 1:5
            s = s + (f(t) - g(t)) * (f(t) - g(t));
          end
          w = exp(-s);
          if w > 0
            first(end + 1, 1) = i + j * L;
            second(end + 1, 1) = i2 + j2 * L;
            weight(end + 1, 1) = w;
          end
        end
      end
    end
  end
  expected = {first, second, weight};
end

% sparse() of the triplets, the column sums, and the normalised matrix from them.
function expected = ref_graph(args, nout, aliases)
  triplets = ref_affinity(args(1:2), 3, aliases);
  image = args{1};
  sizes = size(image);
  if numel(sizes) == 3 && sizes(3) == 3
    n = sizes(1) * sizes(2);
  else
    n = sizes(1) * floor(prod(sizes(2:end)) / 3);
  end
  if numel(args) > 2
    [~, d, W] = graph_from_triplets(triplets{1}, triplets{2}, triplets{3}, n);
  else
    [W, d] = graph_from_triplets(triplets{1}, triplets{2}, triplets{3}, n);
  end
  expected = {W, d};
end

% ---- the eigensolver's promises ----

% An option of a call as the modules read it: the name-value pairs after the first
% two inputs, names in any case, the last one of a name counting.
function value = option(args, name, default)
  value = default;
  for p = 3:2:numel(args) - 1
    if ischar(args{p}) && strcmpi(args{p}, name)
      value = double(full(args{p + 1}));
    end
  end
end

% A refusal notConverged is owed where the options leave the solver short: below
% rounding (1e-12) on any matrix; past the dense solve (120 rows), a tolerance under
% 1e-4 (a small pixel graph's leading eigenvalues cluster so closely that 300 filter
% steps often do not part them to 1e-6) or fewer than 30 steps (a pixel graph took up
% to 16 at 1e-4).
function unreachable = spectral_unreachable(args)
  tolerance = option(args, 'Tolerance', 1e-4);
  steps = option(args, 'MaxIterations', 300);
  unreachable = tolerance < 1e-12 || (size(args{1}, 1) > 120 && (tolerance < 1e-4 || steps < 30));
end

% pixelSegments takes the solver's 300 steps.
function unreachable = segments_unreachable(args)
  tolerance = option(args, 'Tolerance', 5e-3);
  unreachable = tolerance < 1e-12 || (size(args{1}, 1) * size(args{1}, 2) > 120 && tolerance < 1e-4);
end


function problems = check_spectral(args, out, nout)
  again = cell(1, 4);
  [again{:}] = spectralEmbedding(args{:});
  problems = [compare_outputs(out, again, nout, 'on a second call'), ...
              pair_problems(args{1}, double(args{2}), again, option(args, 'Tolerance', 1e-4))];
end

% What spectralEmbedding promises of its outputs {V, lambda, residual, products} for
% N: k orthonormal columns, each with its entry of largest magnitude (the first of
% several) positive; values descending; each residual at most the tolerance and
% within rounding of |N v - lambda v| / |v| recomputed; and the values N's leading
% ones, unless eigenvalues closer together than the tolerance lead elsewhere: each
% value is at most the eigenvalue of its rank (Ritz values are) and at least the
% lowest one that a chain of such gaps reaches from it, less the tolerance.
function problems = pair_problems(N, k, outputs, tolerance)
  problems = {};
  n = size(N, 1);
  shapes = {[n k], [k 1], [k 1], [1 1]};
  for slot = 1:4
    x = outputs{slot};
    if ~isa(x, 'double') || ~isreal(x) || issparse(x) || ~isequal(size(x), shapes{slot})
      problems{end + 1} = sprintf('output %d is %s %s, not a full real double %s', slot, class(x), ...
                                  mat2str(size(x)), mat2str(shapes{slot}));
    end
  end
  if ~isempty(problems) || k == 0
    return;
  end
  [V, lambda, residual, products] = outputs{:};
  rounding = 1e-12 * max(1, norm(N, 1));
  if norm(V' * V - eye(k)) > 1e-12
    problems{end + 1} = sprintf('V is not orthonormal: |V''V - I| = %g', norm(V' * V - eye(k)));
  end
  [~, largest] = max(abs(V), [], 1);
  if any(V(largest + (0:k - 1) * n) <= 0)
    problems{end + 1} = 'a column''s entry of largest magnitude is not positive';
  end
  if any(diff(lambda) > 0)
    problems{end + 1} = ['lambda is not descending: ' mat2str(lambda', 17)];
  end
  recomputed = sqrt(sum((N * V - V * diag(lambda)) .^ 2, 1))' ./ sqrt(sum(V .^ 2, 1))';
  if any(residual > tolerance) || any(recomputed > tolerance + rounding)
    problems{end + 1} = sprintf('a residual passes the tolerance %g: returned %s, recomputed %s', tolerance, ...
                                mat2str(residual', 3), mat2str(recomputed', 3));
  end
  if any(abs(recomputed - residual) > rounding)
    problems{end + 1} = sprintf('the returned residuals %s are not the recomputed %s', mat2str(residual', 17), ...
                                mat2str(recomputed', 17));
  end
  if products < 0 || products ~= fix(products)
    problems{end + 1} = sprintf('products is %.17g', products);
  end
  % No value passes its leading eigenvalue (Ritz values of an orthonormal block never
  % do). A dense solve (at most 120 rows) finds the leading ones themselves, up to
  % eigenvalues closer together than the tolerance; an iterative one may miss an
  % eigenvalue whose eigenvector its start block lacks (the help says so), so
  % there only the upper bound is held.
  e = sort(eig(full(N)), 'descend');
  dense = n <= 120;
  for q = 1:k
    last = q;
    while last < n && e(last) - e(last + 1) <= 2 * tolerance
      last = last + 1;
    end
    if lambda(q) > e(q) + rounding || (dense && lambda(q) < e(last) - tolerance - rounding)
      problems{end + 1} = sprintf('lambda(%d) = %.17g is not a leading eigenvalue: eig gives %s', q, lambda(q), ...
                                  mat2str(e(1:min(n, k + 3))', 17));
    end
  end
end

% The pixel values of 0..255 that pixelSegments reads from an image, as an
% H x W x 3 image of doubles: uint16 times 255/65535, single and double times 255,
% a grey image's plane three times.
function pixels = pixel_values(image)
  if size(image, 3) == 1
    image = cat(3, image, image, image);
  end
  switch class(image)
    case 'uint8', pixels = double(image);
    case 'uint16', pixels = double(image) * (255 / 65535);
    otherwise, pixels = double(image) * 255;
  end
end

% H x W labels 1..k numbered by first appearance, column by column; the same labels
% and embedding on a second call; the embedding that of spectralEmbedding on
% pixelGraph's normalised graph of the pixel values, bit for bit, and so holding its
% promises.
function problems = check_segments(args, out, nout)
  image = args{1};
  k = double(args{2});
  H = size(image, 1);
  W = size(image, 2);
  labels = out{1};
  problems = {};
  if ~isa(labels, 'double') || ~isreal(labels) || issparse(labels) || ~isequal(size(labels), [H W])
    problems{end + 1} = sprintf('labels are %s %s, not a full real double %s', class(labels), ...
                                mat2str(size(labels)), mat2str([H W]));
  elseif any(labels(:) ~= fix(labels(:)) | labels(:) < 1 | labels(:) > k)
    problems{end + 1} = sprintf('labels outside 1..%d: %s', k, mat2str(unique(labels(:))'));
  else
    [present, first] = unique(labels(:), 'first');
    if ~isequal(present', 1:numel(present)) || any(diff(first) <= 0)
      problems{end + 1} = 'labels are not numbered by their first appearance';
    end
  end
  again = cell(1, 2);
  [again{:}] = pixelSegments(args{:});
  problems = [problems, compare_outputs(out, again, nout, 'on a second call')];
  tolerance = option(args, 'Tolerance', 5e-3);
  N = pixelGraph(pixel_values(image), min(option(args, 'Radius', 3), max(H, W)), 'normalized');
  expected = cell(1, 4);
  [expected{:}] = spectralEmbedding(N, k, 'ImageSize', [H W], 'Tolerance', tolerance);
  if ~same_values(expected{1}, again{2})
    problems{end + 1} = ['V differs from spectralEmbedding(pixelGraph(...)): ' difference(expected{1}, again{2})];
  end
  problems = [problems, pair_problems(N, k, expected, tolerance)];
end

% A read as its class's elements; an input that is A again is read as it is updated.
function expected = ref_outer(args, aliases, sign)
  A = args{1};
  x = args{2};
  [M, N] = size(A);
  shared = aliases(2) == 1 || aliases(1) == 2;
  for i = 1:N
    for j = 1:M
      if shared
        xi = A(i); xj = A(j);
      else
        xi = x(i); xj = x(j);
      end
      product = xi * xj;
      if sign > 0
        A(j, i) = A(j, i) + product;
      else
        A(j, i) = A(j, i) - product;
      end
    end
  end
  expected = {A};
end

function expected = ref_array_plus(args, nout, aliases)
  A = args{1};
  B = args{2};
  for k = 1:numel(A)
    if aliases(2) == 1 || aliases(1) == 2
      A(k) = A(k) + A(k);
    else
      A(k) = A(k) + B(k);
    end
  end
  expected = {A};
end

function expected = ref_scalar_plus(args, nout, aliases)
  A = args{1};
  c = args{2};
  for k = 1:numel(A)
    if aliases(2) == 1 || aliases(1) == 2
      A(k) = A(k) + A(1);
    else
      A(k) = A(k) + c(1);
    end
  end
  expected = {A};
end

function expected = ref_l2unit(args, kind)
  X = real(matrix_of(args{1}));
  if isempty(kind), kind = class(X); end
  Y = zeros(size(X), kind);
  for i = 1:size(X, 1)
    s = zeros(1, kind);
    for c = 1:size(X, 2)
      s = s + X(i, c) * X(i, c);
    end
    scale = cast(1 / sqrt(double(s)), kind);
    Y(i, :) = X(i, :) * scale;
  end
  expected = {Y};
end

function expected = ref_dotscale(args, kind)
  C = real(matrix_of(args{3}));
  [M, N] = size(C);
  A = real(args{1}(1:M * N));
  B = real(args{2}(1:M * N));
  A = reshape(A, M, N);
  B = reshape(B, M, N);
  if isempty(kind), kind = class(C); end
  D = zeros(M, N, kind);
  for i = 1:M
    s = zeros(1, kind);
    for c = 1:N
      s = s + A(i, c) * B(i, c);
    end
    D(i, :) = C(i, :) * s;
  end
  expected = {D};
end
