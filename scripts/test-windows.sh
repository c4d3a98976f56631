#!/usr/bin/env bash
# Builds the 64-bit Windows DLL with its tests and tools (mingw-w64) and runs the tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
scripts/install-deps.sh --windows
scripts/build-windows-deps.sh
jobs=$(nproc)
echo "=== windows build ==="
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# The same wine settings as the windows test preset: a prefix inside the build folder, no
# debug channels, no Mono or Gecko installers, and no debugger on a crash (the program still
# fails with a non-zero code).
export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
mkdir -p "$WINEPREFIX"
# One persistent wine server for the whole run, started with standard input and output
# detached: a server started by a test would inherit ctest's pipes and keep ctest waiting.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
wineboot -i </dev/null >/dev/null 2>&1

echo "=== windows tests (wine) ==="
ctest --preset windows -j "$jobs"
echo "windows build and tests took $((SECONDS - start)) s"
