#!/usr/bin/env bash
# Copies the sources to a temporary folder whose path holds spaces, as a user might
# unpack them, and builds the modules there with build_toolbox, each flavour once.
# Checks that before the build every module's help file raises NAME:notBuilt; then
# builds natively (.oct) into a folder of its own, and through Octave's MEX interface
# (.mex) in place, where the module files take the help files' place, with Octave's
# language extensions as errors (the build script is read afresh; Octave's own
# m-files, which use the extensions, stay as the first run loaded them). Each build
# must make every module of modules.txt that has its flavour, and they must run.
# Usage: check_build_toolbox.sh OCTAVE_CLI SOURCE_DIR
set -euo pipefail
octave=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/a folder with spaces/mex toolbox"
mkdir -p "$tree"
source "$source/scripts/manifest.sh"
families=$(manifest_families "$source/modules.txt")
for folder in toolbox mexlayer common link $families; do
  cp -r "$source/$folder" "$tree/"
done
cp "$source/modules.txt" "$tree/"
with_flavour() { manifest_names "$source/modules.txt" "$1" | paste -sd ';'; }
native=$(with_flavour oct)
mex=$(with_flavour mex)
every=$(manifest_names "$source/modules.txt" | paste -sd ';')

cd "$tree/toolbox"
"$octave" --no-gui --norc --no-history --quiet --eval "
  function check_modules(folder, extension, expected)
    back = pwd;
    cd(folder);
    built = dir(['*' extension]);
    assert(isequal(sort(strrep({built.name}, extension, '')), expected), ...
           'build_toolbox built %s; modules.txt lists %s', strjoin({built.name}, ' '), strjoin(expected, ' '));
    [~, ~, found] = fileparts(which('ipScalarPlus'));
    assert(strcmp(found, extension), 'ipScalarPlus is %s', which('ipScalarPlus'));
    A = single([1 2; 3 4]);
    ipScalarPlus(A, single(1));
    assert(isequal(A, single([2 3; 4 5])));
    assert(isequal(hist_kernel([1 1; 0 0], 2), ones(2)));
    fprintf('build_toolbox: %d %s modules built and loaded from %s\n', numel(built), extension, pwd);
    cd(back);
  end

  native = sort(strsplit('$native', ';'));
  % Before the build, the help files alone: every module says it is not built, and
  % how to build it.
  for name = strsplit('$every', ';')
    try
      feval(name{1}, 1, 2);
      error('%s ran without its module file', name{1});
    catch err
      assert(strcmp(err.identifier, ['mextoolbox:' name{1} ':notBuilt']), '%s: %s', name{1}, err.message);
      % Octave's modules can come from pkg install too.
      ways = {'build_toolbox', 'pkg install'};
      for way = ways(1:1 + any(strcmp(native, name{1})))
        assert(~isempty(strfind(err.message, way{1})), '%s: %s', name{1}, err.message);
      end
    end
  end
  fprintf('before the build: %s:NAME:notBuilt from each help file\n', 'mextoolbox');

  % The native modules, into a folder of their own with copies of the help files.
  build_toolbox(fullfile('..', 'native modules'));
  assert(exist(fullfile('..', 'native modules', 'ipScalarPlus.m'), 'file') == 2);
  check_modules(fullfile('..', 'native modules'), '.oct', native);

  % The MEX modules beside the help files, which they take the place of. In place,
  % so that nothing but the build script runs under the check (Octave's own mkdir and
  % copyfile use the extensions).
  clear build_toolbox;
  warning('error', 'Octave:language-extension');
  build_toolbox('', 'mex');
  warning('off', 'Octave:language-extension');
  check_modules('.', '.mex', sort(strsplit('$mex', ';')));"
