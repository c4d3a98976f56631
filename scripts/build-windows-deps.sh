#!/usr/bin/env bash
# Builds the libraries the Windows build links, as static mingw-w64 libraries, into one prefix
# (default build/windows-deps/prefix; FLVIMPORT_WINDOWS_DEPS overrides the folder):
#   libmpg123  from Debian's source package of mpg123, the very version of libmpg123-dev,
#              through its own CMake port (ports/cmake), library only;
#   libspeex   from Debian's source package of speex (the version of libspeex-dev), library only;
#   libfaad2   from Debian's source package of faad2 (the version of libfaad-dev), library only,
#              with its header's Windows export attribute removed so that the plug-in exports
#              nothing of it;
#   libopenh264 from Debian's source package of openh264 (the version of libopenh264-dev),
#              through its own makefile with the assembly (nasm), static library only;
#   libpng, libsndfile from their Debian source packages (flvhost's PNG and WAV files);
#   libmp3lame from its Debian source package (test fixtures only);
#   libx264    from its Debian source package (test fixtures only, never in the plug-in);
#   GoogleTest from the sources Debian's googletest package ships under /usr/src/googletest;
#   CLI11 and nlohmann-json, header-only, copied from the build machine's packages.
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
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >"$deps/build/$name.log" 2>&1 &&
    cmake --build "$deps/build/$name" -j "$jobs" >>"$deps/build/$name.log" 2>&1 &&
    cmake --install "$deps/build/$name" >>"$deps/build/$name.log" 2>&1 ||
    { tail -n 40 "$deps/build/$name.log" >&2; echo "building $name failed; see $deps/build/$name.log" >&2; return 1; }
}

# Downloads Debian source package $1 at version $2 into $deps/src/download/; answers the .dsc
# path, or fails.
download_debian_source() {
  local package="$1" version="$2" download dsc
  download="$deps/src/download/$package-$version"
  dsc="$download/${package}_${version#*:}.dsc"
  if [ ! -f "$dsc" ]; then
    mkdir -p "$download"
    # The detached signature of an upstream tarball may be missing from the mirror; apt then
    # fails although the parts we need arrived. Their checksums are checked afterwards.
    (cd "$download" && apt-get source --download-only -qq "$package=$version" >/dev/null 2>&1) || true
  fi
  [ -f "$dsc" ] && echo "$dsc"
}

# Gets the Debian source package that built binary package $1, the very version installed,
# checks it and unpacks it as dpkg-source does (upstream tarball, debian/ folder, patch series)
# into $deps/src/<source package>. Sets source_tree. With $2 = any-revision
# (only for build tools, never for what the plug-in links) another Debian revision of the same
# upstream version serves when the installed one's source cannot be had.
fetch_debian_source() {
  local binary="$1" package version download dsc expected orig="" debian="" sum file patch_name candidate
  package="$(dpkg-query -W -f='${source:Package}' "$binary")"
  version="$(dpkg-query -W -f='${source:Version}' "$binary")"
  dsc="$(download_debian_source "$package" "$version")" || dsc=""
  if [ -z "$dsc" ] && [ "${2:-}" = any-revision ]; then
    for candidate in $(apt-cache showsrc "$package" | awk '/^Version:/{print $2}' | sort -r -V); do
      [ "${candidate%-*}" = "${version%-*}" ] || continue
      dsc="$(download_debian_source "$package" "$candidate")" && { version="$candidate"; break; }
    done
  fi
  download="$(dirname "${dsc:-.}")"
  [ -f "$dsc" ] || { echo "cannot get the source package $package $version" >&2; return 1; }
  # The .dsc is checked against the (signed) source index, its parts against the .dsc.
  expected="$(apt-cache showsrc "$package" |
    awk -v f="$(basename "$dsc")" '/^Checksums-Sha256:/{s=1;next} /^[^ ]/{s=0} s && $3==f {print $1; exit}')"
  [ "$(sha256sum "$dsc" | cut -d' ' -f1)" = "$expected" ] || { echo "checksum mismatch: $dsc" >&2; return 1; }
  grep -q '^Format: 3.0 (quilt)' "$dsc" || { echo "unexpected source format in $dsc" >&2; return 1; }
  while read -r sum _ file; do
    case "$file" in
      *.asc) continue ;;
      *.orig.tar.*) orig="$download/$file" ;;
      *.debian.tar.*) debian="$download/$file" ;;
      *) continue ;;
    esac
    [ "$(sha256sum "$download/$file" 2>/dev/null | cut -d' ' -f1)" = "$sum" ] ||
      { echo "checksum mismatch or missing: $file" >&2; return 1; }
  done < <(awk '/^Checksums-Sha256:/{s=1;next} /^[^ ]/{s=0} s' "$dsc")
  [ -n "$orig" ] && [ -n "$debian" ] || { echo "incomplete source package in $download" >&2; return 1; }

  source_tree="$deps/src/$package"
  echo "  from the source package $package $version"
  # What is shipped with the Windows build: the source package as it was built and the upstream
  # licence texts (share/sources/PACKAGE/, share/licences/PACKAGE/ in the prefix).
  rm -rf "$prefix/share/sources/$package" "$prefix/share/licences/$package"
  mkdir -p "$prefix/share/sources/$package" "$prefix/share/licences/$package"
  cp "$dsc" "$orig" "$debian" "$prefix/share/sources/$package/"
  rm -rf "$source_tree" && mkdir -p "$source_tree"
  tar -xf "$orig" -C "$source_tree" --strip-components=1
  tar -xf "$debian" -C "$source_tree"
  if [ -f "$source_tree/debian/patches/series" ]; then
    while read -r patch_name _; do
      case "$patch_name" in ''|'#'*) continue ;; esac
      patch -d "$source_tree" -p1 -s <"$source_tree/debian/patches/$patch_name"
    done <"$source_tree/debian/patches/series"
  fi
  for file in "$source_tree"/COPYING* "$source_tree"/LICENSE* "$source_tree"/LICENCE* "$source_tree/debian/copyright"; do
    [ -f "$file" ] && cp "$file" "$prefix/share/licences/$package/"
  done
  return 0
}

source_version_of() { dpkg-query -W -f='${source:Version}' "$1"; }

# --- libmpg123 (the plug-in's MP3 decoder; LGPL-2.1) ---------------------------------------
if ! up_to_date mpg123 "$(source_version_of libmpg123-dev)"; then
  echo "building libmpg123 $(source_version_of libmpg123-dev) for Windows"
  fetch_debian_source libmpg123-dev
  cmake_library mpg123 "$source_tree/ports/cmake" -DBUILD_LIBOUT123=OFF
  # The static library needs the shell path helpers (shlwapi); pkg-config must say so.
  sed -i 's/^Libs: .*-lmpg123.*$/Libs: -L${libdir} -lmpg123 -lshlwapi/' "$prefix/lib/pkgconfig/libmpg123.pc"
  cp "$source_tree/COPYING" "$prefix/COPYING.mpg123"
  mark_built mpg123 "$(source_version_of libmpg123-dev)"
fi

# Runs an autotools build of the library in $source_tree for Windows into the prefix: $1 names the
# log, $2 the folder to make and install (the library's own), the rest are configure options.
autotools_library() {
  local name="$1" folder="$2" log="$deps/build/$1.log"
  shift 2
  (cd "$source_tree" &&
    ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
      --disable-shared --enable-static "$@" &&
    make -j "$jobs" -C "$folder" && make -C "$folder" install) >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; echo "building $name failed; see $log" >&2; return 1; }
}

# --- libspeex (the plug-in's Speex decoder; BSD-3-Clause) -----------------------------------
if ! up_to_date speex "$(source_version_of libspeex-dev)"; then
  echo "building libspeex $(source_version_of libspeex-dev) for Windows"
  fetch_debian_source libspeex-dev
  autotools_library speex . --disable-binaries --disable-oggtest
  cp "$source_tree/COPYING" "$prefix/COPYING.speex"
  mark_built speex "$(source_version_of libspeex-dev)"
fi

# --- libfaad2 (the plug-in's AAC decoder; GPL-2.0-or-later) ----------------------------------
if ! up_to_date faad2 "$(source_version_of libfaad-dev)"; then
  echo "building libfaad2 $(source_version_of libfaad-dev) for Windows"
  fetch_debian_source libfaad-dev
  # Linked into the plug-in, the library's functions must not be exported from the DLL.
  sed -i 's/#define NEAACDECAPI __declspec(dllexport)/#define NEAACDECAPI/' "$source_tree/include/neaacdec.h"
  grep -q '__declspec(dllexport)' "$source_tree/include/neaacdec.h" &&
    { echo "libfaad2: the export attribute is still in neaacdec.h" >&2; exit 1; }
  (cd "$source_tree" && autoreconf -fi) >"$deps/build/faad2-bootstrap.log" 2>&1 ||
    { tail -n 40 "$deps/build/faad2-bootstrap.log" >&2; exit 1; }
  autotools_library faad2 libfaad
  make -C "$source_tree/include" install >>"$deps/build/faad2.log" 2>&1 ||
    install -m 644 "$source_tree/include/neaacdec.h" "$prefix/include/"
  cp "$source_tree/COPYING" "$prefix/COPYING.faad2"
  mark_built faad2 "$(source_version_of libfaad-dev)"
fi

# --- libopenh264 (the plug-in's H.264 decoder; BSD-2-Clause) ------------------------------
# Its own makefile, static library only, with the assembly (nasm).
if ! up_to_date openh264 "$(source_version_of libopenh264-dev)"; then
  echo "building libopenh264 $(source_version_of libopenh264-dev) for Windows"
  fetch_debian_source libopenh264-dev
  log="$deps/build/openh264.log"
  mkdir -p "$deps/build"
  (cd "$source_tree" &&
    make -j "$jobs" OS=mingw_nt ARCH=x86_64 CC=x86_64-w64-mingw32-gcc-posix CXX=x86_64-w64-mingw32-g++-posix \
      AR=x86_64-w64-mingw32-ar PREFIX="$prefix" LIBDIR_NAME=lib install-static) >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; echo "building libopenh264 failed; see $log" >&2; exit 1; }
  cp "$source_tree/LICENSE" "$prefix/COPYING.openh264"
  mark_built openh264 "$(source_version_of libopenh264-dev)"
fi

# --- libpng and libsndfile (flvhost's PNG and WAV files) --------------------------------
if ! up_to_date libpng "$(source_version_of libpng-dev)"; then
  echo "building libpng $(source_version_of libpng-dev) for Windows"
  fetch_debian_source libpng-dev any-revision
  cmake_library libpng "$source_tree" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  mark_built libpng "$(source_version_of libpng-dev)"
fi
if ! up_to_date libsndfile "$(source_version_of libsndfile1-dev)"; then
  echo "building libsndfile $(source_version_of libsndfile1-dev) for Windows"
  fetch_debian_source libsndfile1-dev any-revision
  cmake_library libsndfile "$source_tree" -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF \
    -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF -DENABLE_CPACK=OFF -DINSTALL_MANPAGES=OFF -DBUILD_REGTEST=OFF
  mark_built libsndfile "$(source_version_of libsndfile1-dev)"
fi

# --- libmp3lame (test fixtures only: the MP3 streams of generated FLV files) --------------
if ! up_to_date lame "$(source_version_of libmp3lame-dev)"; then
  echo "building libmp3lame $(source_version_of libmp3lame-dev) for Windows"
  fetch_debian_source libmp3lame-dev
  log="$deps/build/lame.log"
  (cd "$source_tree" &&
    ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix --prefix="$prefix" \
      --disable-shared --enable-static --disable-frontend --disable-gtktest --disable-decoder &&
    make -j "$jobs" -C libmp3lame && make -C libmp3lame install && make -C include install) >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; echo "building libmp3lame failed; see $log" >&2; exit 1; }
  mark_built lame "$(source_version_of libmp3lame-dev)"
fi

# --- libx264 (test fixtures only: H.264 streams with the encoder's own reconstruction) ------
if ! up_to_date x264 "$(source_version_of libx264-dev)"; then
  echo "building libx264 $(source_version_of libx264-dev) for Windows"
  fetch_debian_source libx264-dev
  log="$deps/build/x264.log"
  (cd "$source_tree" &&
    ./configure --host=x86_64-w64-mingw32 --cross-prefix=x86_64-w64-mingw32- --prefix="$prefix" \
      --enable-static --disable-cli --disable-opencl --disable-avs --disable-swscale --disable-lavf \
      --disable-ffms --disable-gpac --disable-lsmash &&
    make -j "$jobs" && make install-lib-static) >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; echo "building libx264 failed; see $log" >&2; exit 1; }
  mark_built x264 "$(source_version_of libx264-dev)"
fi

# --- header-only libraries: the build machine's copies serve as they are -------------------
for header_only in "libcli11-dev CLI CLI11" "nlohmann-json3-dev nlohmann nlohmann_json"; do
  read -r binary include_dir cmake_dir <<<"$header_only"
  if ! up_to_date "$cmake_dir" "$(dpkg-query -W -f='${Version}' "$binary")"; then
    rm -rf "$prefix/include/$include_dir" "$prefix/share/cmake/$cmake_dir"
    mkdir -p "$prefix/include" "$prefix/share/cmake"
    cp -r "/usr/include/$include_dir" "$prefix/include/"
    cp -r "/usr/share/cmake/$cmake_dir" "$prefix/share/cmake/"
    mark_built "$cmake_dir" "$(dpkg-query -W -f='${Version}' "$binary")"
  fi
done

# --- GoogleTest -------------------------------------------------------------------------
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
if ! up_to_date googletest "$gtest_version"; then
  echo "building GoogleTest $gtest_version for Windows"
  cmake_library googletest /usr/src/googletest -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
  mark_built googletest "$gtest_version"
fi
