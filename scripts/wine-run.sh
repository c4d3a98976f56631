#!/usr/bin/env bash
# Runs a Windows program under wine for the Windows build's tests: wine-run.sh PREFIX PROGRAM [ARGS...]
# The wine prefix lives inside the build folder; wine prints no debug channels, installs no
# Mono or Gecko, and starts no debugger on a crash (the program still fails with a non-zero code).
set -euo pipefail
export WINEPREFIX="$1"
shift
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
mkdir -p "$WINEPREFIX"
exec wine "$@"
