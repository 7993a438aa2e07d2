% PEER_ROWWISE  l2unit and dotscale against Octave's vectorised expressions and a
% plain copy of the array, on a tall 200000 x 50 double array. Median of several
% calls each; ratios are the module's time over the peer's.
1;

function t = median_time(fn, repeats)
  times = zeros(repeats, 1);
  for k = 1:repeats
    tic; out = fn(); times(k) = toc;
  end
  t = median(times);
end

function Y = plain_copy(X)
  Y = X;
  Y(1) = -Y(1);   % forces the copy of the shared data
end

rand('seed', 1);
M = 200000; N = 50; repeats = 7;
X = rand(M, N); A = rand(M, N); B = rand(M, N); C = rand(M, N);
Xs = single(X);
l2unit(1); dotscale(1, 1, 1);   % loaded before timing

% Octave's row sums run column by column in order, so its expression gives the same bits.
V = X .* (1 ./ sqrt(sum(X .* X, 2)));
printf('l2unit equals the vectorised expression bit for bit: %d\n', isequal(l2unit(X), V));

t_copy = median_time(@() plain_copy(X), repeats);
t_l2 = median_time(@() l2unit(X), repeats);
t_l2_octave = median_time(@() X .* (1 ./ sqrt(sum(X .* X, 2))), repeats);
t_l2s = median_time(@() l2unit_typed(Xs), repeats);
t_ds = median_time(@() dotscale(A, B, C), repeats);
t_ds_octave = median_time(@() C .* sum(A .* B, 2), repeats);

printf('%-36s %9s %12s\n', sprintf('%d x %d double', M, N), 'ms', 'vs copy');
results = {'plain copy (Y = X; Y(1) = -Y(1))', t_copy; ...
        'l2unit(X)', t_l2; ...
        'X .* (1 ./ sqrt(sum(X .* X, 2)))', t_l2_octave; ...
        'l2unit_typed(Xs), Xs = single(X)', t_l2s; ...
        'dotscale(A, B, C)', t_ds; ...
        'C .* sum(A .* B, 2)', t_ds_octave};
for k = 1:size(results, 1)
  printf('%-36s %9.1f %11.2fx\n', results{k, 1}, 1000 * results{k, 2}, results{k, 2} / t_copy);
end
printf('l2unit / vectorised expression:   %.2f\n', t_l2 / t_l2_octave);
printf('dotscale / vectorised expression: %.2f\n', t_ds / t_ds_octave);
