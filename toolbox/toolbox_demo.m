function toolbox_demo()
% TOOLBOX_DEMO  Runs the demo of every part of the toolbox that is built.
%   Each demo_* function shows one family of modules on data it makes itself
%   (demo_affinity on a photo that comes with it). Pictures go to the
%   temporary folder (tempdir); the random generator, the current folder and
%   the workspace are left as they were.
  demos = {'demo_chisq', 'demo_lrk_extend', 'demo_workflow', 'demo_affinity', 'demo_inplace', 'demo_rowwise', 'demo_linear'};
  for k = 1:numel(demos)
    if exist(demos{k}, 'file')
      fprintf('\n==== %s ====\n', demos{k});
      feval(demos{k});
    end
  end
end
