#!/usr/bin/env bash
# Builds the Octave package from the source tree, installs it with pkg into a
# temporary prefix (never the user's package lists), and checks every module in it
# that modules.txt lists for Octave.
# Usage: check_package.sh OCTAVE_CLI SOURCE_DIR
set -euo pipefail
octave=$1 source=$2
source "$source/scripts/manifest.sh"
modules=$(manifest_names "$source/modules.txt" oct | paste -sd ';')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball=$(bash "$source/scripts/make-package" "$work" | tail -n 1)
cd "$work"
# pkg builds with make --jobs nproc("overridable"), which follows OMP_NUM_THREADS.
OMP_NUM_THREADS=${OMP_NUM_THREADS:-3} "$octave" --no-gui --norc --no-history --quiet --eval \
  "addpath('$source/tests/package'); check_installed_package('$tarball', '$work', strsplit('$modules', ';'))"
