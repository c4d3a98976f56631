#!/usr/bin/env bash
# The main job: builds the plug-in and shows what it reports through the test host.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target flvimport-describe >/dev/null
build/release/tools/testhost/flvimport-describe "$@"
