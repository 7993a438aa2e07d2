#!/usr/bin/env bash
# Copies the sources to a temporary folder, as a user would unpack them, and builds
# the modules there with build_toolbox: first natively (.oct) into a folder of its
# own, then through Octave's MEX interface (.mex) in place with Octave's language
# extensions as errors (the build script is read afresh; Octave's own m-files, which
# use the extensions, stay as the first run loaded them). Checks that each build makes
# the modules the CMake build makes and that they run.
# Usage: check_build_toolbox.sh OCTAVE_CLI SOURCE_DIR "MODULE;..."
set -euo pipefail
octave=$1 source=$2 modules=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for folder in toolbox frame chisq affinity inplace rowwise; do
  cp -r "$source/$folder" "$work/"
done
cd "$work/toolbox"
"$octave" --no-gui --norc --no-history --quiet --eval "
  expected = sort(strsplit('$modules', ';'));
  function check_modules(folder, extension, expected)
    back = pwd;
    cd(folder);
    built = dir(['*' extension]);
    assert(isequal(sort(strrep({built.name}, extension, '')), expected), ...
           'build_toolbox built %s; CMake builds %s', strjoin({built.name}, ' '), strjoin(expected, ' '));
    [~, ~, found] = fileparts(which('ipScalarPlus'));
    assert(strcmp(found, extension), 'ipScalarPlus is %s', which('ipScalarPlus'));
    A = single([1 2; 3 4]);
    ipScalarPlus(A, single(1));
    assert(isequal(A, single([2 3; 4 5])));
    assert(isequal(hist_kernel([1 1; 0 0], 2), ones(2)));
    fprintf('build_toolbox: %d %s modules built and loaded\n', numel(built), extension);
    cd(back);
  end

  build_toolbox('$work/modules');
  assert(exist('$work/modules/ipScalarPlus.m', 'file') == 2);
  check_modules('$work/modules', '.oct', expected);

  clear build_toolbox;
  warning('error', 'Octave:language-extension');
  build_toolbox('', 'mex');
  warning('off', 'Octave:language-extension');
  check_modules('.', '.mex', expected);"
