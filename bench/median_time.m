% MEDIAN_TIME  Median time in seconds of fn() over up to `repeats` calls, fewer once
% `budget` seconds are spent (at least one call).
function t = median_time(fn, repeats, budget)
  times = [];
  started = tic;
  while numel(times) < repeats && (isempty(times) || toc(started) < budget)
    tic; fn(); times(end+1) = toc;
  end
  t = median(times);
end
