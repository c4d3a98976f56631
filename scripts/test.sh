#!/usr/bin/env bash
# Installs what is missing, checks the formatting of every C++ file, builds the release, the sanitizer and
# the clang build and runs every test in each, builds the Debian package and tests it installed, runs the
# tests of state shared between threads under ThreadSanitizer, then does the same for the Windows DLL and
# its .zip archive under wine (scripts/test-windows.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
echo "=== format ==="
scripts/check-format.sh
jobs=$(nproc)
# Where the real sample files are (the default samples folder of the build), a test that needs one
# fails without it instead of skipping.
require_samples=OFF
if [ -d ../shared/samples ]; then require_samples=ON; fi
for preset in release asan clang; do
  echo "=== $preset build ==="
  cmake --preset "$preset" -DFLVIMPORT_REQUIRE_SAMPLES="$require_samples" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  scripts/run-ctest.sh "$preset" -j "$jobs"
done
echo "=== Debian package (release build) ==="
rm -rf build/release/packages
(cd build/release && cpack -B packages >/dev/null)
tests/package/deb_install_test.sh build/release/packages/*.deb
echo "=== tsan build and tests (state shared between threads) ==="
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs"
echo "=== windows ==="
scripts/test-windows.sh
echo "all tests passed"
