% Peer comparison for pixelAffinity: the same graph built by vectorised Octave code
% (one array operation per window offset, then a sort into the module's order).

rand('seed', 9);
printf('%-16s %10s %10s %12s %s\n', 'image, radius', 'module', 'octave', 'triplets', 'same bits');
for c = {[128 3], [256 3], [512 3]}
  side = c{1}(1); radius = c{1}(2);
  img = 255 * rand(side, side, 3);
  tic; evalc('[a, b, w] = pixelAffinity(img, radius);');  % without the progress lines
  module_time = toc;
  tic; [pa, pb, pw] = octave_affinity(img, radius); peer_time = toc;
  same = isequal(a, pa) && isequal(b, pb) && all(typecast(w, 'uint64') == typecast(pw, 'uint64'));
  printf('%4dx%-4d r=%d    %8.0f ms %8.0f ms %12d %d\n', side, side, radius, ...
         1000 * module_time, 1000 * peer_time, numel(w), same);
end
