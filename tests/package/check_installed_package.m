function check_installed_package(tarball, prefix, modules)
% CHECK_INSTALLED_PACKAGE  Installs TARBALL into PREFIX with pkg and checks, for every
% name in MODULES, that the installed module runs its own tests, shows its help
% text and runs its demo.
  pkg('prefix', fullfile(prefix, 'share'), fullfile(prefix, 'lib'));
  pkg('local_list', fullfile(prefix, 'octave_packages'));
  pkg('global_list', fullfile(prefix, 'global_octave_packages'));
  pkg('install', '-local', tarball);
  pkg('load', 'mextoolbox');

  description = pkg('describe', 'mextoolbox');
  assert(strcmp(mextoolbox_version(), description{1}.version), ...
         'mextoolbox_version says %s, the package %s', mextoolbox_version(), description{1}.version);

  for k = 1:numel(modules)
    name = modules{k};
    where = which(name);
    assert(~isempty(regexp(where, ['[/\\]' name '\.oct$'], 'once')), '%s is %s', name, where);
    text = help(name);
    assert(strncmp(strtrim(text), upper(name), numel(name)), 'help %s shows "%s"', name, text);
    [passed, total] = test(name, 'quiet', stdout);
    assert(total > 0 && passed == total, 'test %s: %d of %d passed', name, passed, total);
    fprintf('%s: help shown, %d of %d tests passed\n', name, passed, total);
  end

  % Each demo through a module that has it, then all of them through toolbox_demo.
  for name = {'hist_kernel', 'pixelAffinity', 'ipOuterPlus', 'l2unit'}
    evalc('demo(name{1})');
    fprintf('demo %s ran\n', name{1});
  end
  demo_file = fullfile(tempdir, 'demo_affinity.png');
  assert(exist(demo_file, 'file') == 2, 'demo pixelAffinity wrote no %s', demo_file);
  delete(demo_file);
  evalc('toolbox_demo');

  % The demos again, with Octave's language extensions as errors. The demo files are
  % read afresh; Octave's own m-files, which use the extensions, stay as the first
  % run loaded them (demo itself wraps a block in endfunction, so no demo NAME here).
  demos = {'toolbox_demo', 'demo_chisq', 'demo_lrk_extend', 'demo_affinity', ...
           'demo_inplace', 'demo_rowwise'};
  clear(demos{:});
  warning('error', 'Octave:language-extension');
  evalc('toolbox_demo');
  warning('off', 'Octave:language-extension');
  fprintf('toolbox_demo ran, and again with language extensions as errors\n');
end
