% OCTAVE_ROWS  Times the modules on the speed table's rows in this Octave process,
% with whichever module files the path finds first. The caller sets `results_file`
% and `repeats`, and may set `only`, a regular expression that the rows' names must
% match; each row's first call in the process is timed on its own (it loads the
% module file), then the median of `repeats` further calls. Writes a JSON list of
% {work, flavour, seconds, first_seconds} and prints one line per row.
work_rows = speed_rows();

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
