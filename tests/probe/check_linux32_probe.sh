#!/usr/bin/env bash
# A probe that failed once must not stick. Configures a scratch build as `make demo`
# does, and sets the cached result of the -m32 probe to failed, as a fresh machine
# without g++-multilib leaves it; then configures again as `make test` does, now that
# the packages are present: the probe must run again and turn the 32-bit build on.
# Usage: check_linux32_probe.sh CMAKE SOURCE_DIR
set -euo pipefail
cmake=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
common=(-S "$source" -B "$work" -DCMAKE_BUILD_TYPE=Release -DMEX_OCTAVE=OFF -DMEX_BENCH=OFF -DMEX_MEXW32=OFF)
"$cmake" "${common[@]}" -DMEX_MEXA64=OFF -DMEX_TESTS=OFF -DMEX_LINUX32=OFF > "$work/first.log" 2>&1
grep -q '^MEX_CXX_M32_WORKS:INTERNAL=' "$work/CMakeCache.txt" || { echo "FAIL: the -m32 probe left no result"; exit 1; }
sed -i 's/^MEX_CXX_M32_WORKS:INTERNAL=.*/MEX_CXX_M32_WORKS:INTERNAL=/' "$work/CMakeCache.txt"
"$cmake" "${common[@]}" -DMEX_MEXA64=ON -DMEX_TESTS=ON -UMEX_LINUX32 > "$work/second.log" 2>&1
if grep -q '^MEX_LINUX32:BOOL=ON$' "$work/CMakeCache.txt"; then
  echo "the -m32 probe ran again and the 32-bit build is on"
else
  echo "FAIL: after a failed probe, the 32-bit build stays off:"
  grep -E '^(MEX_LINUX32|MEX_CXX_M32_WORKS)' "$work/CMakeCache.txt"
  exit 1
fi
