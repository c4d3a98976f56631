#!/usr/bin/env bash
# Installs what is missing, builds the release, the sanitizer and the clang build and runs every test in each,
# then does the same for the Windows DLL under wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
for preset in release asan clang; do
  echo "=== $preset build ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests ==="
  ctest --preset "$preset" -j "$jobs"
done
echo "=== windows ==="
scripts/test-windows.sh
echo "all tests passed"
