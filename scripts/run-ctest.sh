#!/usr/bin/env bash
# Runs ctest for one preset with its whole output in build/logs/ctest-PRESET.log and prints one summary
# line; when tests fail, it prints the failing tests' output in full and answers 1.
# Usage: scripts/run-ctest.sh PRESET [extra ctest arguments...]
set -uo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift
mkdir -p build/logs
log="build/logs/ctest-$preset.log"
start=$SECONDS
if ctest --preset "$preset" --output-on-failure "$@" >"$log" 2>&1; then
  summary=$(grep -E 'tests passed' "$log" | tail -1)
  echo "$preset tests: ${summary:-done} in $((SECONDS - start)) s (log: $log)"
  exit 0
fi
echo "$preset tests FAILED (log: $log); the failures in full:"
# The failed tests once more, each with its whole output, and ctest's list of them at the end.
ctest --preset "$preset" --rerun-failed --output-on-failure "$@" 2>&1 | grep -v '^ *Start '
exit 1
