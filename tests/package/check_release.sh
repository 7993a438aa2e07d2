#!/usr/bin/env bash
# Makes the MATLAB archives from the build folder into a temporary folder, unzips the
# Linux one as a user would, and runs release_archive_test on the unzipped folder.
# Usage: check_release.sh SOURCE_DIR BUILD_DIR TEST_PROGRAM
set -euo pipefail
source=$1 build=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bash "$source/scripts/make-release" "$build" "$work/out"
version=$(tr -d '[:space:]' < "$source/VERSION")
zip=$work/out/mextoolbox-$version-matlab-linux64.zip
[ -f "$zip" ] || { echo "FAIL: $zip not written"; exit 1; }
mkdir "$work/user"
(cd "$work/user" && cmake -E tar xf "$zip")
MEXTOOLBOX_RELEASE_DIR=$work/user/mextoolbox "$program"
