#!/usr/bin/env bash
# Copies the sources to a temporary folder whose path holds spaces, as a user might
# unpack them, and builds the modules there in place with build_toolbox through
# Octave's mex, once. Checks that before the build every module's help file raises
# NAME:notBuilt, and that the build makes every module of modules.txt that Octave
# builds, whose files then take the help files' place. Then runs
# build_toolbox again with Octave's language extensions as errors, the build script
# read afresh, and with a compiler that does nothing (CXX=true): every line of the
# script runs under the check without compiling the modules a second time. (Octave's
# own m-files, which use the extensions, stay as the first run loaded them.)
# Usage: check_build_toolbox.sh OCTAVE_CLI SOURCE_DIR
set -euo pipefail
octave=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/a folder with spaces/mex toolbox"
mkdir -p "$tree"
families=$(awk '$1 !~ /^#/ && NF {print $2}' "$source/modules.txt" | sort -u)
for folder in toolbox frame $families; do
  cp -r "$source/$folder" "$tree/"
done
cp "$source/modules.txt" "$tree/"
expected=$(awk '$1 !~ /^#/ && NF && $3 ~ /(^|,)mex(,|$)/ {print $1}' "$source/modules.txt" | paste -sd ';')
every=$(awk '$1 !~ /^#/ && NF {print $1}' "$source/modules.txt" | paste -sd ';')

cd "$tree/toolbox"
"$octave" --no-gui --norc --no-history --quiet --eval "
  expected = sort(strsplit('$expected', ';'));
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
      for way = ways(1:1 + any(strcmp(expected, name{1})))
        assert(~isempty(strfind(err.message, way{1})), '%s: %s', name{1}, err.message);
      end
    end
  end
  fprintf('before the build: %s:NAME:notBuilt from each help file\n', 'mextoolbox');

  % The module files built beside the help files take their place.
  build_toolbox;
  built = dir('*.mex');
  assert(isequal(sort(strrep({built.name}, '.mex', '')), expected), ...
         'build_toolbox built %s; modules.txt lists %s', strjoin({built.name}, ' '), strjoin(expected, ' '));
  A = single([1 2; 3 4]);
  ipScalarPlus(A, single(1));
  assert(isequal(A, single([2 3; 4 5])));
  assert(isequal(hist_kernel([1 1; 0 0], 2), ones(2)));
  fprintf('build_toolbox: %d modules built and loaded from %s\n', numel(built), pwd);

  clear build_toolbox;
  setenv('CXX', 'true');
  warning('error', 'Octave:language-extension');
  build_toolbox;
  warning('off', 'Octave:language-extension');
  fprintf('build_toolbox ran again with language extensions as errors\n');"
