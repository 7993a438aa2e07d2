#!/usr/bin/env bash
# Copies the sources to a temporary folder, as a user would unpack them, and builds
# the modules there with build_toolbox through Octave's mex: first into a folder of
# its own, then in place with Octave's language extensions as errors (the build
# script is read afresh; Octave's own m-files, which use the extensions, stay as the
# first run loaded them). Checks that it builds the modules the CMake build makes and
# that they run from the toolbox folder.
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
  build_toolbox('$work/modules');
  built = dir('$work/modules/*.mex');
  assert(isequal(sort(strrep({built.name}, '.mex', '')), expected), ...
         'build_toolbox built %s; CMake builds %s', strjoin({built.name}, ' '), strjoin(expected, ' '));
  assert(exist('$work/modules/ipScalarPlus.m', 'file') == 2);

  clear build_toolbox;
  warning('error', 'Octave:language-extension');
  build_toolbox;
  warning('off', 'Octave:language-extension');
  built = dir('*.mex');
  assert(isequal(sort(strrep({built.name}, '.mex', '')), expected));
  A = single([1 2; 3 4]);
  ipScalarPlus(A, single(1));
  assert(isequal(A, single([2 3; 4 5])));
  assert(isequal(hist_kernel([1 1; 0 0], 2), ones(2)));
  fprintf('build_toolbox: %d modules built and loaded\n', numel(built));"
