%PIXELAFFINITY  Affinity graph of a colour image as sparse triplets.
%   [I, J, W] = PIXELAFFINITY(IMAGE, RADIUS) links every pixel with every
%   other pixel of the square window of half-width RADIUS around it and
%   returns one row per kept ordered pair: I and J are the 0-based indices of
%   the two pixels, W the weight
%
%       W = exp(-sum_t (f_t(p) - f_t(q))^2),
%       f(p) = [0.05*c1, 0.05*c2, 0.05*c3, 0.001*row, 0.001*col],
%
%   with the five components summed in that order. The three colours are read
%   from IMAGE as three planes: for an M-by-M-by-3 (or M-by-3M) image the grid
%   row and column of a pixel are its own, and its index is its 0-based
%   column-major position in one plane. In general, with M = size(IMAGE, 1)
%   and L = floor(numel(IMAGE) / M / 3), each plane holds L-by-M values stored
%   column by column; the grid has L rows and M columns and values past the
%   first 3*L*M are not read.
%
%   Windows are clipped at the border. Pairs whose weight underflows to 0, and
%   pairs with a NaN pixel, are left out; every kept pair appears in both
%   orders with the same weight. Triplets come in order of the first pixel
%   (grid row by grid row, ascending grid column), then of the second in the
%   same order. RADIUS is truncated toward zero; 0 or less gives 0-by-1
%   outputs. Each call prints two progress lines.
%
%   IMAGE must be real, dense and double with 3*L*M < 2^31; RADIUS a finite
%   double from -2147483648 to 2147483647; the graph may hold at most
%   2147483647 triplets. Up to three outputs may be asked.
%
%   Example:
%       img = rand(32, 32, 3) * 255;
%       [i, j, w] = pixelAffinity(img, 2);
%       W = sparse(i + 1, j + 1, w, 32 * 32, 32 * 32);   % symmetric, zero diagonal
%
%   See also DEMO_AFFINITY.

%   Compiled module: this file holds its help text only.
error('pixelAffinity: the compiled module is not on the path; build the toolbox first.');
