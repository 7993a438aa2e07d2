#!/usr/bin/env bash
# Ctrl-C in the native build: octave-cli sends itself SIGINT one second into a call of
# the probe module (built with the Octave adapter), which would otherwise run for 60 s.
# The call must stop at its next poll, leave no result, and release its 128 MB output
# and its scratch; Octave's cleanup code then runs.
# Usage: check_interrupt.sh OCTAVE_CLI PROBE_DIR
set -uo pipefail
octave=$1 probe=$2
output=$("$octave" --no-gui --norc --no-history --quiet --eval "
  addpath('$probe');
  y = interrupt_probe(0);                 % loaded, and its first pages touched
  clear y;
  resident = @() sscanf(fileread('/proc/self/statm'), '%d %d')(2) * 4096 / 2^20;
  before = resident();
  system(sprintf('(sleep 1; kill -INT %d) > /dev/null 2>&1 &', getpid()));
  started = tic;
  unwind_protect
    y = interrupt_probe(60);
  unwind_protect_cleanup
    fprintf('stopped after %.2f s, resident %.0f MB before and %.0f MB after, result assigned: %d\n', ...
            toc(started), before, resident(), exist('y', 'var'));
  end_unwind_protect" 2>&1)
echo "$output"
line=$(grep '^stopped after' <<<"$output") || { echo "FAIL: the call was not interrupted"; exit 1; }
read -r seconds before after assigned < <(sed -E 's/stopped after ([0-9.]+) s, resident ([0-9]+) MB before and ([0-9]+) MB after, result assigned: ([01])/\1 \2 \3 \4/' <<<"$line")
awk -v s="$seconds" 'BEGIN { exit !(s < 30) }' || { echo "FAIL: the call ran on for $seconds s"; exit 1; }
[ "$assigned" = 0 ] || { echo "FAIL: the interrupted call assigned its result"; exit 1; }
[ $((after - before)) -lt 64 ] || { echo "FAIL: $((after - before)) MB not released"; exit 1; }
echo "interrupted after $seconds s; resident memory $before MB -> $after MB"
