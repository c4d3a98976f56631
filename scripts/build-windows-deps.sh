#!/usr/bin/env bash
# Builds the libraries the Windows build links, as static mingw-w64 libraries, into one prefix
# (default build/windows-deps/prefix; FLVIMPORT_WINDOWS_DEPS overrides the folder):
#   libmpg123  from Debian's source package of mpg123, the very version of libmpg123-dev,
#              through its own CMake port (ports/cmake), library only;
#   GoogleTest from the sources Debian's googletest package ships under /usr/src/googletest.
# Each is rebuilt only when its version, this script or the toolchain file changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
deps="${FLVIMPORT_WINDOWS_DEPS:-$root/build/windows-deps}"
prefix="$deps/prefix"
toolchain="$root/cmake/toolchain-mingw64.cmake"
jobs="${FLVIMPORT_JOBS:-6}"
mkdir -p "$deps/src" "$deps/build" "$prefix"

recipe_hash="$(cat "$0" "$toolchain" | sha256sum | cut -c1-16)"

# Answers 0 when the stamp of $1 says it was built from version $2 with this recipe.
up_to_date() { [ "$(cat "$prefix/.$1.stamp" 2>/dev/null)" = "$2 $recipe_hash" ]; }
mark_built() { echo "$2 $recipe_hash" >"$prefix/.$1.stamp"; }

cmake_library() {  # name, source folder, cmake options...
  local name="$1" source="$2"
  shift 2
  rm -rf "$deps/build/$name"
  cmake -S "$source" -B "$deps/build/$name" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$deps/build/$name.configure.log"
  cmake --build "$deps/build/$name" -j "$jobs" >"$deps/build/$name.build.log"
  cmake --install "$deps/build/$name" >/dev/null
}

# --- libmpg123 --------------------------------------------------------------------------
mpg123_source_package="$(dpkg-query -W -f='${source:Package}' libmpg123-dev)"
mpg123_version="$(dpkg-query -W -f='${source:Version}' libmpg123-dev)"
if ! up_to_date mpg123 "$mpg123_version"; then
  echo "building libmpg123 $mpg123_version for Windows"
  download="$deps/src/$mpg123_source_package-$mpg123_version"
  mkdir -p "$download"
  dsc="$download/${mpg123_source_package}_${mpg123_version#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    # The detached signature of the upstream tarball may be missing from the mirror; apt then
    # fails although the parts we need arrived. Their checksums are checked below instead.
    (cd "$download" && apt-get source --download-only -qq "$mpg123_source_package=$mpg123_version" \
      >/dev/null 2>&1) || true
  fi
  [ -f "$dsc" ] || { echo "cannot get the source package $mpg123_source_package $mpg123_version" >&2; exit 1; }
  # The .dsc itself is checked against the (signed) source index, its parts against the .dsc.
  expected_dsc="$(apt-cache showsrc "$mpg123_source_package" |
    awk -v f="$(basename "$dsc")" '/^Checksums-Sha256:/{s=1;next} /^[^ ]/{s=0} s && $3==f {print $1; exit}')"
  [ "$(sha256sum "$dsc" | cut -d' ' -f1)" = "$expected_dsc" ] ||
    { echo "checksum mismatch: $dsc" >&2; exit 1; }
  grep -q '^Format: 3.0 (quilt)' "$dsc" || { echo "unexpected source format in $dsc" >&2; exit 1; }
  orig="" debian=""
  while read -r sum _ file; do
    case "$file" in
      *.asc) continue ;;
      *.orig.tar.*) orig="$download/$file" ;;
      *.debian.tar.*) debian="$download/$file" ;;
      *) continue ;;
    esac
    [ "$(sha256sum "$download/$file" 2>/dev/null | cut -d' ' -f1)" = "$sum" ] ||
      { echo "checksum mismatch or missing: $file" >&2; exit 1; }
  done < <(awk '/^Checksums-Sha256:/{s=1;next} /^[^ ]/{s=0} s' "$dsc")
  [ -n "$orig" ] && [ -n "$debian" ] || { echo "incomplete source package in $download" >&2; exit 1; }

  # Unpack as dpkg-source does for this format: upstream tarball, debian/ folder, patch series.
  tree="$deps/src/mpg123"
  rm -rf "$tree" && mkdir -p "$tree"
  tar -xf "$orig" -C "$tree" --strip-components=1
  tar -xf "$debian" -C "$tree"
  if [ -f "$tree/debian/patches/series" ]; then
    while read -r patch_name _; do
      case "$patch_name" in ''|'#'*) continue ;; esac
      patch -d "$tree" -p1 -s <"$tree/debian/patches/$patch_name"
    done <"$tree/debian/patches/series"
  fi

  cmake_library mpg123 "$tree/ports/cmake" -DBUILD_LIBOUT123=OFF
  # The static library needs the shell path helpers (shlwapi); pkg-config must say so.
  sed -i 's/^Libs: .*-lmpg123.*$/Libs: -L${libdir} -lmpg123 -lshlwapi/' "$prefix/lib/pkgconfig/libmpg123.pc"
  cp "$tree/COPYING" "$prefix/COPYING.mpg123"
  mark_built mpg123 "$mpg123_version"
fi

# --- GoogleTest -------------------------------------------------------------------------
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
if ! up_to_date googletest "$gtest_version"; then
  echo "building GoogleTest $gtest_version for Windows"
  cmake_library googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  mark_built googletest "$gtest_version"
fi
