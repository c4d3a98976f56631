#!/usr/bin/env bash
# Installs the Debian packages the project needs, skipping those already present.
# With --windows it also installs the Windows cross build (mingw-w64, wine) and makes
# Debian's source packages reachable, from which the Windows builds of libmpg123, libspeex and
# libfaad2 are made.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev clang-format
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmpg123-dev libspeex-dev libfaad-dev libmp3lame-dev speex libpng-dev libsndfile1-dev
  libopenh264-dev libx264-dev
  libcli11-dev nlohmann-json3-dev
  binutils dpkg-dev file
)

# The 64-bit Windows build: the -posix compilers (std::mutex, std::call_once), wine to run
# the tests, Windows zlib (for libpng), what unpacking Debian's source packages takes
# (autotools for the sources that come without a configure script: faad2), and nasm (libopenh264's
# assembly).
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  mingw-w64-x86-64-dev wine wine64
  libz-mingw-w64-dev dpkg-dev bzip2 xz-utils patch autoconf automake libtool make nasm
)

windows=0
for arg in "$@"; do
  case "$arg" in
    --windows) windows=1 ;;
    *) echo "usage: $0 [--windows]" >&2; exit 2 ;;
  esac
done
if [ "$windows" -eq 1 ]; then packages+=("${windows_packages[@]}"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive

need_update=0
if [ ${#missing[@]} -ne 0 ]; then need_update=1; fi

# Source package entries (deb-src) beside every binary one, for `apt-get source mpg123`.
if [ "$windows" -eq 1 ]; then
  src_list=/etc/apt/sources.list.d/flvimport-deb-src.sources
  if ! grep -rqsE '^(Types:.*deb-src|deb-src[[:space:]])' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "adding source package entries: $src_list"
    {
      for f in /etc/apt/sources.list.d/*.sources; do
        [ -e "$f" ] || continue
        sed -e 's/^Types:[[:space:]]*deb[[:space:]]*$/Types: deb-src/' "$f"
        echo
      done
    } | "${sudo_cmd[@]}" tee "$src_list" >/dev/null
    if [ -f /etc/apt/sources.list ]; then
      sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list |
        "${sudo_cmd[@]}" tee /etc/apt/sources.list.d/flvimport-deb-src.list >/dev/null
    fi
    need_update=1
  fi
  if ! compgen -G '/var/lib/apt/lists/*_source_Sources*' >/dev/null; then need_update=1; fi
fi

if [ "$need_update" -eq 0 ]; then
  exit 0
fi
# apt's output goes to a log file; a failure prints it in full.
log_dir="$(cd "$(dirname "$0")/.." && pwd)/build/logs"
mkdir -p "$log_dir"
apt_log="$log_dir/apt.log"
: >"$apt_log"
run_apt() {
  if ! "${sudo_cmd[@]}" apt-get "$@" >>"$apt_log" 2>&1; then
    echo "apt-get $1 failed; its output ($apt_log):" >&2
    cat "$apt_log" >&2
    exit 1
  fi
}
echo "updating the package lists (log: $apt_log)"
run_apt update
if [ ${#missing[@]} -ne 0 ]; then
  echo "installing ${#missing[@]} packages: ${missing[*]} (log: $apt_log)"
  run_apt install -y --no-install-recommends "${missing[@]}"
  echo "installed ${#missing[@]} packages"
fi
