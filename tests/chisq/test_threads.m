% The chi-square modules at 2, 3 and 8 threads give the bits of 1 thread, on every
% vector path, for full and sparse samples, both ways of reading them (dense and
% skipping zeros); the sizes are above each module's threshold for threads.
1;

rand('seed', 11);
paths = {'plain', 'avx2', 'avx512'};
before = {getenv('MEXTOOLBOX_SIMD'), getenv('MEXTOOLBOX_THREADS'), getenv('MEXTOOLBOX_CHISQ')};

X = rand(64, 700); X(rand(size(X)) < 0.3) = 0;
Y = rand(64, 4200); Y(rand(size(Y)) < 0.3) = 0;   % lrk_hist: n d above 2^18
samples = {X, sparse(X)};
others = {Y, sparse(Y)};

% Every module's outputs for one setting, in one cell array.
function out = run_all(X, Y)
  out = {};
  out{end + 1} = hist_kernel(X, 0.4);
  out{end + 1} = hist_kernel(X, 0.4, Y(:, 1:500));
  out{end + 1} = hist_distance(X);
  out{end + 1} = hist_distance(X, Y(:, 1:500));
  out{end + 1} = hist_gamma(Y);
  [G, P, r, ratio] = lrk_hist(Y, 0.4, 0, 30);
  out = [out, {G, P, r, ratio}];
  out{end + 1} = lrk_hist_extend(Y(:, 1:2500), Y, 0.4, G, P);
  [G2, P2, r2, ratio2] = lrk_hist_pair(Y, 0.4, 0, 30, 20);
  out = [out, {G2, P2, r2, ratio2}];
  out{end + 1} = lrk_hist_pair_extend(Y(:, 1:2500), Y, 0.4, G2, P2, 20);
end

unwind_protect
  for p = 1:numel(paths)
    setenv('MEXTOOLBOX_SIMD', paths{p});
    for reading = {'dense', 'sparse'}
      setenv('MEXTOOLBOX_CHISQ', reading{1});
      for s = 1:2
        setenv('MEXTOOLBOX_THREADS', '1');
        expected = run_all(samples{s}, others{s});
        for threads = {'2', '3', '8', 'auto'}
          setenv('MEXTOOLBOX_THREADS', threads{1});
          got = run_all(samples{s}, others{s});
          for k = 1:numel(expected)
            if ~isequaln(expected{k}, got{k})
              error('output %d differs at %s threads (path %s, %s reading, sparse %d)', ...
                    k, threads{1}, paths{p}, reading{1}, s == 2);
            end
          end
        end
      end
    end
  end
unwind_protect_cleanup
  setenv('MEXTOOLBOX_SIMD', before{1});
  setenv('MEXTOOLBOX_THREADS', before{2});
  setenv('MEXTOOLBOX_CHISQ', before{3});
end_unwind_protect

disp('test_threads: all checks passed');
