#!/usr/bin/env bash
# Builds the fuzz preset and runs each fuzz target for a while.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]      (default 20 seconds; targets: vp6 h263 flv metadata bitreaders)
#
# FLVIMPORT_FUZZ_WORKERS=N runs N processes per target (libFuzzer's fork mode).
#
# Seeds are written afresh into build/fuzz/seeds from our own writers and, when the folder of real
# files exists (FLVIMPORT_SAMPLES_DIR, default ../shared/samples), from those files. Each target
# keeps its growing corpus in build/fuzz/corpus/<target>; crashes, hangs and leaks land in
# build/fuzz/artifacts/<target>/. The targets run side by side; the script fails when any of
# them found something. Minimise a finding with
#   build/fuzz/fuzz/<target>/fuzz-<target> -minimize_crash=1 -runs=10000 FILE
# and keep the result under fuzz/<target>/regressions/, which the normal test run replays.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(vp6 h263 flv metadata bitreaders)
samples="${FLVIMPORT_SAMPLES_DIR:-$(pwd)/../shared/samples}"

scripts/install-deps.sh
jobs="${FLVIMPORT_JOBS:-6}"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
# The seed writer is an ordinary tool: it comes from the release build.
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" --target flvimport-fuzz-seeds

build=build/fuzz
rm -rf "$build/seeds"
seed_args=("$build/seeds")
[ -d "$samples" ] && seed_args+=(--samples "$samples" --max-bytes 65536)
build/release/tools/fuzzseeds/flvimport-fuzz-seeds "${seed_args[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
workers="${FLVIMPORT_FUZZ_WORKERS:-1}"
fork_args=()
[ "$workers" -gt 1 ] && fork_args=(-fork="$workers" -ignore_crashes=0)
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/artifacts/$target"
  corpora=("$build/corpus/$target" "$build/seeds/$target")
  [ -d "fuzz/$target/regressions" ] && corpora+=("fuzz/$target/regressions")
  "$build/fuzz/$target/fuzz-$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 "${fork_args[@]}" -artifact_prefix="$build/artifacts/$target/" "${corpora[@]}" \
    >"$build/artifacts/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then status=ok; else status=FOUND; failed=1; fi
  log="$build/artifacts/$target.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1 || true)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n 1 || true)
  # Fork mode prints no final statistics: take the last status line and the mean rate.
  [ -n "$runs" ] || runs=$(grep -o '^#[0-9]*' "$log" | tail -n 1 | tr -d '#' || true)
  [ -n "$rate" ] || rate=$(( ${runs:-0} / (seconds > 0 ? seconds : 1) ))
  echo "fuzz-$target: $status, $runs runs in ${seconds}s ($rate/s); log $build/artifacts/$target.log"
  if [ "$status" = FOUND ]; then
    grep -E 'ERROR:|SUMMARY:|Test unit written' "$build/artifacts/$target.log" | head -n 5
  fi
done
exit "$failed"
