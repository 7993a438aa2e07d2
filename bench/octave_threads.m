% OCTAVE_THREADS  Worker threads against one thread on the threaded modules, in this
% Octave process, side by side: every round times each row once at each count of
% `counts` in turn (MEXTOOLBOX_THREADS set through mextoolbox_threads before each
% call), so both counts of a round share the machine's slow spells. Prints per row
% the medians over the rounds and the median of the rounds' own ratios of the first
% count's time to each other count's. The caller may set `counts` (default [1 8]),
% `rounds` (default 5), `only` (a regular expression that the names of
% bench/speed_rows.m's rows must match; default the threaded modules' rows) and
% `results_file` (a JSON list of {work, threads, seconds, speedup}).
if ~exist('counts', 'var'), counts = [1 8]; end
if ~exist('rounds', 'var'), rounds = 5; end
if ~exist('only', 'var'), only = '^(hist|lrk|pixel)'; end
setting = getenv('MEXTOOLBOX_THREADS');
mextoolbox_threads(1);
work_rows = speed_rows(true);

loadavg = fileread('/proc/loadavg');
fprintf('%d rounds at %s threads, load at the start %s\n', rounds, mat2str(counts), loadavg(1:14));
record = struct('work', {}, 'threads', {}, 'seconds', {}, 'speedup', {});
for k = 1:size(work_rows, 1)
  if isempty(regexp(work_rows{k, 1}, only, 'once'))
    continue;
  end
  fn = work_rows{k, 2};
  for c = 1:numel(counts)
    mextoolbox_threads(counts(c));
    fn();  % loads the module and warms the allocator at this count
  end
  times = zeros(rounds, numel(counts));
  for r = 1:rounds
    for c = 1:numel(counts)
      mextoolbox_threads(counts(c));
      times(r, c) = time_once(fn);
    end
  end
  line = sprintf('%-50s', work_rows{k, 1});
  for c = 1:numel(counts)
    speedup = median(times(:, 1) ./ times(:, c));
    record(end + 1) = struct('work', work_rows{k, 1}, 'threads', counts(c), 'seconds', median(times(:, c)), ...
                             'speedup', speedup);
    line = [line sprintf('  %d: %8.1f ms', counts(c), 1000 * median(times(:, c)))];
    if c > 1
      line = [line sprintf(' (%.2fx)', speedup)];
    end
  end
  fprintf('%s\n', line);
end
loadavg = fileread('/proc/loadavg');
fprintf('load at the end %s\n', loadavg(1:14));
if isempty(setting)
  unsetenv('MEXTOOLBOX_THREADS');
else
  setenv('MEXTOOLBOX_THREADS', setting);
end

if exist('results_file', 'var')
  file = fopen(results_file, 'w');
  fputs(file, jsonencode(record));
  fclose(file);
end
