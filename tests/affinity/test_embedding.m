% spectralEmbedding's and pixelSegments' own tests (the %! blocks of their help
% files), in the flavour on the path; any failure fails this script.
for name = {'spectralEmbedding', 'pixelSegments'}
  [passed, total] = test(name{1}, 'quiet', stdout);
  if total == 0 || passed ~= total
    error('%s: %d of %d tests passed', name{1}, passed, total);
  end
end
