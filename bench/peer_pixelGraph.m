% pixelGraph beside pixelAffinity and beside the m-code it replaces (pixelAffinity,
% sparse() of its triplets, the column sums and the normalisation), in alternating
% rounds; then pixelAffinity and pixelGraph on 1 thread and on MEXTOOLBOX_THREADS =
% 2, 4, 8 and auto. Medians of the rounds; every result compared bit for bit. The
% first round is not timed (the first sparse() of a process is slow).

rounds = 5;
rand('seed', 9);

addpath(fullfile(fileparts(fileparts(mfilename('fullpath'))), 'tests', 'octave'));

function [N, d] = mcode_graph(img, radius)
  n = size(img, 1) * size(img, 2);
  evalc('[i, j, w] = pixelAffinity(img, radius);');
  [~, d, N] = graph_from_triplets(i, j, w, n);
end

function same = same_sparse(A, B)
  [ia, ja, va] = find(A);
  [ib, jb, vb] = find(B);
  same = isequal(size(A), size(B)) && isequal(ia, ib) && isequal(ja, jb) && ...
         isequal(typecast(va, 'uint64'), typecast(vb, 'uint64'));
end

setenv('MEXTOOLBOX_THREADS', '');
printf('== pixelGraph beside pixelAffinity and the m-code (1 thread), medians of %d rounds (load %s)\n', rounds, ...
       fileread('/proc/loadavg')(1:end-1));
printf('%-14s %9s %9s %11s %9s %12s %8s %8s %s\n', 'image, radius', 'triplets', 'W', 'N and d', 'm-code', ...
       'stored', 'W/trip.', 'm/N', 'same bits');
for c = {[256 3], [512 3]}
  side = c{1}(1); radius = c{1}(2);
  img = uint8(255 * rand(side, side, 3));
  times = zeros(rounds + 1, 4);
  for round = 1:rounds + 1
    tic; evalc('[a, b, w] = pixelAffinity(img, radius);'); times(round, 1) = toc;
    tic; W = pixelGraph(img, radius); times(round, 2) = toc;
    tic; [N, d] = pixelGraph(img, radius, 'normalized'); times(round, 3) = toc;
    tic; [N0, d0] = mcode_graph(img, radius); times(round, 4) = toc;
  end
  t = 1000 * median(times(2:end, :), 1);
  n = side * side;
  same = same_sparse(W, sparse(a + 1, b + 1, w, n, n)) && same_sparse(N, N0) && ...
         isequal(typecast(d, 'uint64'), typecast(d0, 'uint64')) && issymmetric(N);
  printf('%4dx%-4d r=%d %7.1f ms %6.1f ms %8.1f ms %6.0f ms %12d %7.2fx %7.1fx %d\n', side, side, radius, ...
         t(1), t(2), t(3), t(4), nnz(W), t(2) / t(1), t(4) / t(3), same);
end

printf('\n== threads (MEXTOOLBOX_THREADS), 512x512 uint8, r = 3, medians of %d rounds\n', rounds);
img = uint8(255 * rand(512, 512, 3));
settings = {'1', '2', '4', '8', 'auto'};
times = zeros(rounds + 1, numel(settings), 2);
for round = 1:rounds + 1
  for k = 1:numel(settings)
    setenv('MEXTOOLBOX_THREADS', settings{k});
    tic; evalc('[a, b, w] = pixelAffinity(img, 3);'); times(round, k, 1) = toc;
    tic; [N, d] = pixelGraph(img, 3, 'normalized'); times(round, k, 2) = toc;
    if k == 1
      a1 = a; b1 = b; w1 = w; N1 = N; d1 = d;
    else
      assert(isequal(a, a1) && isequal(b, b1) && isequal(typecast(w, 'uint64'), typecast(w1, 'uint64')));
      assert(same_sparse(N, N1) && isequal(typecast(d, 'uint64'), typecast(d1, 'uint64')));
    end
  end
end
setenv('MEXTOOLBOX_THREADS', '');
t = 1000 * squeeze(median(times(2:end, :, :), 1));
printf('%-8s %16s %9s %16s %9s\n', 'threads', 'pixelAffinity', 'speed-up', 'pixelGraph N,d', 'speed-up');
for k = 1:numel(settings)
  printf('%-8s %13.1f ms %8.2fx %13.1f ms %8.2fx\n', settings{k}, t(k, 1), t(1, 1) / t(k, 1), t(k, 2), ...
         t(1, 2) / t(k, 2));
end
printf('(same bits at every count; load average at the end: %s)\n', fileread('/proc/loadavg')(1:end-1));
