% TOOLBOX_DEMO  Runs the demo of every part of the toolbox that is built.
%   Each demo_* script shows one family of modules on data it makes itself.
demos = {'demo_chisq', 'demo_lrk_extend', 'demo_affinity', 'demo_inplace', 'demo_rowwise'};
for k = 1:numel(demos)
  if exist(demos{k}, 'file')
    fprintf('\n==== %s ====\n', demos{k});
    feval(demos{k});
  end
end
