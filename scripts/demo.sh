#!/usr/bin/env bash
# The main job: installs what is missing, builds the release preset, writes the demo clips with the
# project's own VP6 and FLV writers, and runs flvhost on them (info, contact sheets, frames, audio, bench).
# Usage: scripts/demo.sh [OUTPUT_FOLDER]   (default build/demo)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/demo}
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target flvimport flvhost flvimport-demogen

flvhost=build/release/tools/flvhost/flvhost
demogen=build/release/tools/demogen/flvimport-demogen
mkdir -p "$out"

echo "== writing the demo clips (takes half a minute)"
"$demogen" --out "$out"
clip="$out/demo.flv"
alpha="$out/demo-alpha.flv"

failed=0
step() {
  echo "== flvhost $*"
  "$flvhost" "$@" || { failed=1; echo "   (failed: flvhost $1)"; }
}
step describe
step info "$clip" "$alpha"
"$flvhost" info --json "$clip" "$alpha" > "$out/info.json" || failed=1
step contact-sheet "$clip" --out "$out/demo-sheet.png" --count 12 --columns 4
step contact-sheet "$alpha" --out "$out/demo-alpha-sheet.png" --count 6 --columns 3
step frames "$clip" --at 2 --at 0:05.5 --at 8 --out "$out/frames"
step frames "$alpha" --every 10 --out "$out/alpha-frames"
step audio "$clip" --out "$out/demo.wav"
step bench "$clip" --random 100

echo
echo "Results in $out/:"
echo "  demo.flv, demo-alpha.flv   the generated clips"
echo "  info.json                  flvhost info --json of both"
echo "  demo-sheet.png             contact sheet of demo.flv, thumbnails labelled with their times"
echo "  demo-alpha-sheet.png       contact sheet of demo-alpha.flv, transparency over a checkerboard"
echo "  frames/                    demo.flv at 2 s, 5.5 s and 8 s (RGB PNG)"
echo "  alpha-frames/              every 10th frame of demo-alpha.flv (RGBA PNG)"
echo "  demo.wav                   the sound of demo.flv, 32-bit float WAV"
if [ "$failed" -ne 0 ]; then
  echo "some flvhost steps failed (see above)"
  exit 1
fi
