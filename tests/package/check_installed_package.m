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

  % Every module of the list, and nothing else, was built beside its help text.
  built = dir(fullfile(fileparts(which(modules{1})), '*.oct'));
  assert(isequal(sort(strrep({built.name}, '.oct', '')), sort(modules)), ...
         'pkg install built %s', strjoin({built.name}, ' '));

  % The package's own files: NEWS names this version, CITATION and the INDEX's
  % categories reach pkg describe, and every INDEX entry is an installed function.
  news_text = evalc('news(''mextoolbox'')');
  assert(~isempty(strfind(news_text, ['mextoolbox ' description{1}.version])), 'news shows: %s', news_text);
  citation_text = evalc('citation(''mextoolbox'')');
  assert(~isempty(strfind(citation_text, description{1}.version)), 'citation shows: %s', citation_text);
  categories = cellfun(@(c) c.category, description{1}.provides, 'UniformOutput', false);
  for category = {'Kernels', 'Low rank', 'Images', 'In-place', 'Row-wise', 'Demos'}
    assert(any(strcmp(categories, category{1})), 'pkg describe has no category %s: %s', ...
           category{1}, strjoin(categories, ', '));
  end
  for k = 1:numel(description{1}.provides)
    for name = description{1}.provides{k}.functions
      assert(exist(name{1}, 'file') ~= 0, 'INDEX lists %s, which is not installed', name{1});
    end
  end
  listed = cellfun(@(c) c.functions, description{1}.provides, 'UniformOutput', false);
  listed = [listed{:}];
  missing = setdiff(modules, listed);
  assert(isempty(missing), 'INDEX leaves out %s', strjoin(missing, ' '));
  % A module that Octave does not build (dotprobe, for 32-bit Windows MATLAB) is no
  % function of the package.
  assert(~any(strcmp(listed, 'dotprobe')), 'INDEX lists dotprobe');
  % build_toolbox, which Contents names, has its help in the installed package.
  text = help('build_toolbox');
  assert(strncmp(strtrim(text), 'BUILD_TOOLBOX', 13), 'help build_toolbox shows "%s"', text);
  fprintf('news, citation and pkg describe (%d categories) shown\n', numel(categories));

  % Each demo once through a module that has it, and the one no module names; then
  % all of them again through toolbox_demo, with Octave's language extensions as
  % errors: the demo files are read afresh, while Octave's own m-files, which use
  % the extensions, stay as the first runs loaded them (demo itself wraps a block in
  % endfunction, so no demo NAME under the check).
  for name = {'hist_kernel', 'pixelAffinity', 'ipOuterPlus', 'l2unit'}
    evalc('demo(name{1})');
    fprintf('demo %s ran\n', name{1});
  end
  demo_file = fullfile(tempdir, 'demo_affinity.png');
  assert(exist(demo_file, 'file') == 2, 'demo pixelAffinity wrote no %s', demo_file);
  delete(demo_file);
  evalc('demo_lrk_extend');

  demos = {'toolbox_demo', 'demo_chisq', 'demo_lrk_extend', 'demo_affinity', ...
           'demo_inplace', 'demo_rowwise'};
  clear(demos{:});
  warning('error', 'Octave:language-extension');
  evalc('toolbox_demo');
  warning('off', 'Octave:language-extension');
  fprintf('demo_lrk_extend ran, then toolbox_demo with language extensions as errors\n');
end
