#!/usr/bin/env bash
# Builds the 64-bit Windows DLL with its tests and tools (mingw-w64), runs the tests under wine, then
# makes the .zip archive and runs the tools unpacked from it.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
scripts/install-deps.sh --windows
scripts/build-windows-deps.sh
jobs=$(nproc)
echo "=== windows build ==="
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

# The wine prefix the tests run in (scripts/wine-run.sh, the build's test runner).
export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# One persistent wine server for the whole run, started with standard input and output
# detached: a server started by a test would inherit ctest's pipes and keep ctest waiting.
wineserver -p </dev/null >/dev/null 2>&1
trap 'wineserver -k </dev/null >/dev/null 2>&1 || true' EXIT
scripts/wine-run.sh "$WINEPREFIX" wineboot -i </dev/null >/dev/null 2>&1

echo "=== windows tests (wine) ==="
# Under wine a test process now and then fails as it starts (seen: a failure after 0.01 s that passes
# when run again), so each test gets a second try there; a test that fails twice still fails the run.
scripts/run-ctest.sh windows -j "$jobs" --repeat until-pass:2

echo "=== windows package (.zip, run under wine) ==="
rm -rf build/windows/packages
(cd build/windows && cpack -B packages >/dev/null)
tests/package/zip_install_test.sh build/windows/packages/flvimport-*-win64.zip "$WINEPREFIX"
echo "windows build and tests took $((SECONDS - start)) s"
