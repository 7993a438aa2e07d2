% PEERS_TABLE  The peers of the speed table in Octave, for the record that
% bench/plot_results.m draws: vectorised Octave code for every row, and VLFeat's
% vl_alldist2 for the kernel matrix where the octave-vlfeat package is installed.
% Writes a JSON list of {work, peer, seconds} (medians) to the file named by
% `results_file`, which the caller sets.
1;

function record = add(record, work, peer, seconds)
  record(end+1) = struct('work', work, 'peer', peer, 'seconds', seconds);
  fprintf('%-14s %-24s %9.1f ms\n', work, peer, 1000 * seconds);
end

record = struct('work', {}, 'peer', {}, 'seconds', {});
rand('seed', 11);

X = rand(256, 2000);
record = add(record, 'hist_kernel', 'vectorised Octave', median_time(@() octave_hist_kernel(X, 0.5), 3, 20));
if exist('vl_alldist2') > 0
  record = add(record, 'hist_kernel', 'VLFeat vl_alldist2', median_time(@() vlfeat_hist_kernel(X, 0.5), 3, 20));
end

X = rand(128, 20000); X = X ./ sum(X, 1);
record = add(record, 'lrk_hist', 'vectorised Octave', median_time(@() octave_lrk_hist(X, 1, 0, 300), 3, 20));

image = 255 * rand(512, 512, 3);
record = add(record, 'pixelAffinity', 'vectorised Octave', median_time(@() octave_affinity(image, 3), 3, 20));

X = rand(20000, 500);
record = add(record, 'l2unit', 'vectorised Octave', median_time(@() X .* (1 ./ sqrt(sum(X .* X, 2))), 7, 20));

file = fopen(results_file, 'w');
fputs(file, jsonencode(record));
fclose(file);
