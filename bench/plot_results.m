% PLOT_RESULTS  The speed table and its plot, from the figures of one `make bench`
% run: the modules in octave-cli (side_by_side.json), the Google Benchmark JSON files
% (*_bench.json, the stand-in host) and the peers' JSON files (peers_*.json) in
% `results_dir`, which the caller sets. Writes speed.png (each module in Octave
% against its peers, as ratios of times measured in the same run) and table.md beside
% them. Every ratio divides figures of one host: the limit by the module in the
% stand-in host, Octave's peers by the module in Octave; numpy and scikit-learn, which
% run in Python, are divided by the module in Octave, where users run it. Headless:
% gnuplot draws into a PNG file.

% What each row compares: the module's benchmark, and the benchmark that measures the
% limit on this machine ('' when the run has none).
rows = {
  'hist_kernel', 'hist_kernel n = 2000, d = 256', 'BM_hist_kernel/256/2000', 'BM_hist_kernel_floor_avx512/256/2000';
  'lrk_hist', 'lrk_hist n = 20000, d = 128, r = 300', 'BM_lrk_hist/128/20000/300', 'BM_lrk_hist_floor/128/20000/300';
  'pixelAffinity', 'pixelAffinity 512 x 512, radius 3', 'BM_pixelAffinity/512/3', 'BM_pixelAffinity_floor/512/3';
  'l2unit', 'l2unit 20000 x 500', 'BM_l2unit/20000/500/1', 'BM_copy/20000/500/1'};

% Median real times in seconds, by benchmark name, from every Google Benchmark file.
function times = benchmark_times(folder)
  times = struct();
  names = {}; seconds = [];
  files = dir(fullfile(folder, '*_bench.json'));
  for f = 1:numel(files)
    data = jsondecode(fileread(fullfile(folder, files(f).name)));
    entries = data.benchmarks;
    if ~iscell(entries), entries = num2cell(entries); end
    for k = 1:numel(entries)
      e = entries{k};
      aggregate = isfield(e, 'aggregate_name');
      if aggregate && ~strcmp(e.aggregate_name, 'median'), continue; end
      name = e.name;
      if aggregate, name = e.run_name; end
      scale = struct('ns', 1e-9, 'us', 1e-6, 'ms', 1e-3, 's', 1);
      names{end+1} = name; seconds(end+1) = e.real_time * scale.(e.time_unit);
    end
  end
  times = containers.Map(names, num2cell(seconds));
end

function peers = peer_times(folder)
  peers = struct('work', {}, 'peer', {}, 'seconds', {});
  files = dir(fullfile(folder, 'peers_*.json'));
  for f = 1:numel(files)
    found = jsondecode(fileread(fullfile(folder, files(f).name)));
    if iscell(found), found = [found{:}]; end
    for k = 1:numel(found)
      peers(end+1) = struct('work', found(k).work, 'peer', found(k).peer, 'seconds', found(k).seconds);
    end
  end
end

% The processor's model name and its number of logical processors.
function name = machine_name()
  info = fileread('/proc/cpuinfo');
  model = regexp(info, 'model name\s*:\s*([^\n]*)', 'tokens', 'once');
  name = sprintf('%s, %d logical processors', strtrim(model{1}), nproc());
end

function text = milliseconds(seconds)
  if isnan(seconds), text = '-'; else, text = sprintf('%.0f ms', 1000 * seconds); end
  if ~isnan(seconds) && seconds < 0.1, text = sprintf('%.1f ms', 1000 * seconds); end
end

times = benchmark_times(results_dir);
peers = peer_times(results_dir);
octave_time = containers.Map();
side_file = fullfile(results_dir, 'side_by_side.json');
if exist(side_file, 'file')
  side = jsondecode(fileread(side_file));
  for k = 1:numel(side.rows)
    octave_time(side.rows(k).work) = side.rows(k).oct_s;
  end
end
peer_names = unique({peers.peer});

n = size(rows, 1);
module = nan(n, 1); limit = nan(n, 1); peer = nan(n, numel(peer_names)); in_octave = nan(n, 1);
for r = 1:n
  if isKey(times, rows{r, 3}), module(r) = times(rows{r, 3}); end
  if isKey(octave_time, rows{r, 2}), in_octave(r) = octave_time(rows{r, 2}); end
  if isKey(times, rows{r, 4}), limit(r) = times(rows{r, 4}); end
  for k = find(strcmp({peers.work}, rows{r, 1}))
    peer(r, strcmp(peer_names, peers(k).peer)) = peers(k).seconds;
  end
end

% The table: times, and each peer's time over the module's in Octave, the limit's over
% the module's in the stand-in host.
file = fopen(fullfile(results_dir, 'table.md'), 'w');
fprintf(file, ['| work | module in Octave | module in the stand-in host | limit (ratio to the stand-in) ' ...
               '| peers (time, and ratio to the module in Octave) |\n|---|---|---|---|---|\n']);
for r = 1:n
  cells = {};
  for p = find(~isnan(peer(r, :)))
    cells{end+1} = sprintf('%s %s (%.1fx)', peer_names{p}, milliseconds(peer(r, p)), peer(r, p) / in_octave(r));
  end
  limit_cell = '-';
  if ~isnan(limit(r)), limit_cell = sprintf('%s (%.2f)', milliseconds(limit(r)), limit(r) / module(r)); end
  fprintf(file, '| `%s` | %s | %s | %s | %s |\n', rows{r, 2}, milliseconds(in_octave(r)), milliseconds(module(r)), ...
          limit_cell, strjoin(cells, '; '));
end
fclose(file);
fputs(stdout, fileread(fullfile(results_dir, 'table.md')));

% The plot: per row, each peer as a ratio to the module's time in Octave (1), and the
% limit as a ratio to the module's time in the stand-in host.
graphics_toolkit('gnuplot');
figure_handle = figure('visible', 'off', 'position', [0 0 1100 450]);
ratios = [limit ./ module, peer ./ in_octave];
ratios(isnan(ratios)) = 1;  % no figure: a bar of no height on the module's line
% gnuplot reads an underscore as a subscript in every label, so labels have blanks.
plain = @(names) strrep(names, '_', ' ');
bar(ratios);
set(gca, 'yscale', 'log', 'xticklabel', plain(rows(:, 1)), 'ylim', [0.1, 100]);
legend(plain([{'limit on this machine'}, peer_names]), 'location', 'northeastoutside');
hold on;
plot([0.5, n + 0.5], [1 1], 'k-', 'linewidth', 1.5);
ylabel('time / the module''s time (log scale; the line is the module)');
title(sprintf('Peers and limits against each module, one run on %s', machine_name()));
print(figure_handle, '-dpngcairo', '-r100', fullfile(results_dir, 'speed.png'));
