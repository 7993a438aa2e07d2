% SPEED_ROWS  The calls the Octave benchmarks time, on fixed random data:
%   ROWS = SPEED_ROWS() gives the speed table's rows, an n-by-2 cell of names and
%   handles; SPEED_ROWS(true) adds the threads' goal rows that the table leaves out
%   (the cross kernel at n = 10000, lrk_hist_pair_extend, pixelSegments at tolerance
%   1e-2 and at its default, 5e-3).
function work_rows = speed_rows(threaded)
  if nargin < 1
    threaded = false;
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
  if ~threaded
    return;
  end
  X10 = rand(256, 10000);
  Y10 = rand(256, 10000);
  [GP, PP] = lrk_hist_pair(H, 1, 0, 300, 64);
  photo = '/usr/lib/python3/dist-packages/skimage/data/astronaut.png';
  if exist(photo, 'file')
    state = warning('off', 'all');  % the photo's colour profile draws a warning
    picture = imread(photo);
    warning(state);
  else
    picture = uint8(image);
  end
  work_rows = [work_rows; {
    'hist_kernel cross n = 10000, d = 256',           @() cross_kernel(X10, Y10)
    'lrk_hist_pair_extend m = 20000, d = 128, r = 300', @() pair_extend(H, H, GP, PP)
    'pixelSegments 512 x 512, 6 segments',            @() segments(picture)
    'pixelSegments 512 x 512, 6 segments, default tolerance', @() pixelSegments(picture, 6)
  }];
end

% Calls with one output, as the benchmark programs do in the stand-in host.
function K = kernel(X)
  K = hist_kernel(X, 0.5);
end
function K = cross_kernel(X, Y)
  K = hist_kernel(X, 0.5, Y);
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
function F = pair_extend(Y, X, G, P)
  F = lrk_hist_pair_extend(Y, X, 1, G, P, 64);
end
function i = graph(image)
  [i, j, w] = pixelAffinity(image, 3);
end
function labels = segments(image)
  labels = pixelSegments(image, 6, 'Tolerance', 1e-2);
end
