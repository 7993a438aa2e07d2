% OCTAVE_ROWS  Times the modules on the speed table's rows in this Octave process,
% with whichever module files the path finds first. The caller sets `results_file`
% and `repeats`, and may set `only`, a regular expression that the rows' names must
% match; each row's first call in the process is timed on its own (it loads the
% module file), then the median of `repeats` further calls. Writes a JSON list of
% {work, flavour, seconds, first_seconds} and prints one line per row.
1;

function t = time_once(fn)
  tic;
  fn();
  t = toc;
end

% Calls with one output, as the benchmark programs do in the stand-in host.
function K = kernel(X)
  K = hist_kernel(X, 0.5);
end
function G = factorise(X)
  [G, P, rank, ratio] = lrk_hist(X, 1, 0, 300);
end
function G = pair_factor(X)
  [G, P, rank, ratio] = lrk_hist_pair(X, 1, 0, 300, 64);
end
function F = extend(Y, X, G, P)
  F = lrk_hist_extend(Y, X, 1, G, P);
end
function i = graph(image)
  [i, j, w] = pixelAffinity(image, 3);
end

rand('seed', 11);
X = rand(256, 2000);
H = rand(128, 20000); H = H ./ sum(H, 1);
image = 255 * rand(512, 512, 3);
R = rand(20000, 500); S = rand(20000, 500); T = rand(20000, 500);
[GH, PH] = lrk_hist(H, 1, 0, 300);
A = single(rand(4000)); x = single(rand(4000, 1)); B = single(rand(4000)); c = single(0.5);

% work | the call
work_rows = {
  'hist_kernel n = 2000, d = 256',            @() kernel(X)
  'lrk_hist n = 20000, d = 128, r = 300',      @() factorise(H)
  'lrk_hist_pair n = 20000, d = 128, r = 300', @() pair_factor(H)
  'hist_distance n = 2000, d = 256',          @() hist_distance(X)
  'hist_gamma n = 2000, d = 256',             @() hist_gamma(X)
  'lrk_hist_extend m = 20000, d = 128, r = 300', @() extend(H, H, GH, PH)
  'pixelAffinity 512 x 512, radius 3',         @() graph(image)
  'l2unit 20000 x 500',                        @() l2unit(R)
  'dotscale 20000 x 500',                      @() dotscale(R, S, T)
  'ipOuterPlus 4000 x 4000',                   @() ipOuterPlus(A, x)
  'ipArrayPlus 4000 x 4000',                   @() ipArrayPlus(A, B)
  'ipScalarPlus 4000 x 4000',                  @() ipScalarPlus(A, c)
  'l2unit 20000 x 500 as an Octave expression', @() R .* (1 ./ sqrt(sum(R .* R, 2)))
};

[~, ~, extension] = fileparts(which('hist_kernel'));
flavour = extension(2:end);
% With worker threads asked for, the rows are recorded apart: "oct-threads".
threads_setting = getenv('MEXTOOLBOX_THREADS');
if ~isempty(threads_setting) && ~strcmp(threads_setting, '1')
  flavour = [flavour '-threads'];
end
record = struct('work', {}, 'flavour', {}, 'seconds', {}, 'first_seconds', {});
for k = 1:size(work_rows, 1)
  if exist('only', 'var') && isempty(regexp(work_rows{k, 1}, only, 'once'))
    continue;
  end
  fn = work_rows{k, 2};
  first = time_once(fn);
  times = zeros(repeats, 1);
  for r = 1:repeats
    times(r) = time_once(fn);
  end
  record(end + 1) = struct('work', work_rows{k, 1}, 'flavour', flavour, 'seconds', median(times), ...
                           'first_seconds', first);
  fprintf('%-44s %-4s %9.1f ms  (first call %.1f ms)\n', work_rows{k, 1}, flavour, 1000 * median(times), 1000 * first);
end

file = fopen(results_file, 'w');
fputs(file, jsonencode(record));
fclose(file);
