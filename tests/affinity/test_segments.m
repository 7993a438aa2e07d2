% pixelSegments against the pipeline it replaces: on every image class and shape, its
% embedding has the bits of spectralEmbedding on pixelGraph's normalised matrix of the
% converted pixels, and its labels are those of the m-code k-means on that embedding;
% labels and embedding are the same at 1, 2, 3 and 8 threads. Any failure fails this
% script.
photo = imread(fullfile(fileparts(which('demo_affinity')), 'coffee.png'));
colour = photo(1:2:end, 1:2:end, :);             % 50 x 75
grey = colour(:, :, 2);
images = {photo, 'uint8 colour', 6, 3, 5e-3
          grey, 'uint8 grey', 4, 3, 5e-3
          uint16(double(colour) * 257), 'uint16 colour', 5, 2, 1e-3
          single(grey) / 255, 'single grey', 3, 3, 1e-2
          double(colour) / 255, 'double colour', 6, 1, 5e-3};
saved = getenv('MEXTOOLBOX_THREADS');
unwind_protect
  for q = 1:size(images, 1)
    [img, what, k, radius, tolerance] = images{q, :};
    [H, W, ignored] = size(img); %#ok<ASGLU>
    setenv('MEXTOOLBOX_THREADS', '1');
    [labels, V] = pixelSegments(img, k, 'Radius', radius, 'Tolerance', tolerance);
    % The pixels as the module reads them: uint8 as it is, uint16 * (255/65535), single
    % and double * 255, grey as three equal planes.
    if isa(img, 'uint8')
      pixels = img;
    elseif isa(img, 'uint16')
      pixels = double(img) * (255 / 65535);
    else
      pixels = double(img) * 255;
    end
    if ndims(img) == 2
      pixels = repmat(pixels, [1, 1, 3]);
    end
    N = pixelGraph(pixels, radius, 'normalized');
    expected = spectralEmbedding(N, k, 'ImageSize', [H, W], 'Tolerance', tolerance);
    if ~same_bits(expected, V)
      error('%s: the embedding differs from spectralEmbedding''s', what);
    end
    reference = reference_segments(V, H, W);
    if ~isequal(size(labels), [H, W]) || nnz(labels ~= reference) > 0
      error('%s: %d labels differ from the m-code k-means', what, nnz(labels ~= reference));
    end
    for threads = {'2', '3', '8'}
      setenv('MEXTOOLBOX_THREADS', threads{1});
      [again, Vagain] = pixelSegments(img, k, 'Radius', radius, 'Tolerance', tolerance);
      if ~same_bits(labels, again) || ~same_bits(V, Vagain)
        error('%s: other bits at %s threads', what, threads{1});
      end
    end
  end
unwind_protect_cleanup
  setenv('MEXTOOLBOX_THREADS', saved);
end_unwind_protect
