#!/usr/bin/env bash
# Copies the sources to a temporary folder, as a user would unpack them, builds the
# modules there with build_toolbox through Octave's mex, and checks that it built the
# modules the CMake build makes, and that they run from the toolbox folder.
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
  build_toolbox;
  built = dir('*.mex');
  built = sort(strrep({built.name}, '.mex', ''));
  expected = sort(strsplit('$modules', ';'));
  assert(isequal(built, expected), 'build_toolbox built %s; CMake builds %s', ...
         strjoin(built, ' '), strjoin(expected, ' '));
  A = single([1 2; 3 4]);
  ipScalarPlus(A, single(1));
  assert(isequal(A, single([2 3; 4 5])));
  assert(isequal(hist_kernel([1 1; 0 0], 2), ones(2)));
  fprintf('build_toolbox: %d modules built and loaded\n', numel(built));"
