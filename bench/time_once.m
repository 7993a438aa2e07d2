% TIME_ONCE  Seconds that one call of fn() takes.
function t = time_once(fn)
  tic;
  fn();
  t = toc;
end
