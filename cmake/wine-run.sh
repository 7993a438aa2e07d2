#!/usr/bin/env bash
# Runs a Windows program under wine, headless and quiet, in the wine prefix PREFIX,
# which the first run creates (one run at a time creates it; the others wait).
# Usage: wine-run.sh WINE PREFIX PROGRAM [ARGUMENTS...]
set -euo pipefail
wine=$1 prefix=$2
shift 2
export WINEPREFIX=$prefix WINEDEBUG=-all
# No display, no Mono or Gecko installers, and no debugger dialog on a crash: a
# crashed program ends with an error status, as on Linux.
unset DISPLAY WAYLAND_DISPLAY
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1
    # wineboot returns before the registry is written: wait for the wine server.
    wineserver=$(dirname "$(command -v "$wine")")/wineserver
    [ -x "$wineserver" ] || wineserver=wineserver
    "$wineserver" -w 2>/dev/null || true
  fi
) 9>"$prefix.lock"
exec "$wine" "$@"
