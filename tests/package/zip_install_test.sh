#!/usr/bin/env bash
# Unpacks the Windows archive into a scratch folder, checks its files (the DLL at the root, the
# tools in bin/, the licence texts, the source packages of the LGPL libraries linked in and the
# relinking offer) and runs the unpacked tools under wine on a clip that the unpacked
# flvimport-demogen.exe writes: flvhost.exe must find and load the unpacked DLL without --plugin.
#   tests/package/zip_install_test.sh ARCHIVE.zip WINEPREFIX
# (The wine server of WINEPREFIX should be running already, as scripts/test-windows.sh starts it.)
set -euo pipefail
zip="$(realpath "$1")"
export WINEPREFIX="$2"
here="$(cd "$(dirname "$0")" && pwd)"
wine_run() { "$here/../../scripts/wine-run.sh" "$WINEPREFIX" "$@" </dev/null; }
objdump="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
root="$(mktemp -d "${TMPDIR:-/tmp}/flvimport-zip-test.XXXXXX")"
trap 'rm -rf "$root"' EXIT
fail() { echo "zip install test: $*" >&2; exit 1; }

(cd "$root" && cmake -E tar xf "$zip")
doc="$root/share/doc/flvimport"
version="$(sed -n 's/^flvimport \([0-9.]*\): licence of the plug-in as built$/\1/p' "$doc/LICENSE-SUMMARY.txt")"
[ -n "$version" ] || fail "LICENSE-SUMMARY.txt names no version"

# --- files -----------------------------------------------------------------------------------------
for file in flvimport.dll bin/flvhost.exe bin/vp6dec.exe bin/vp6enc.exe bin/h263dec.exe bin/flvimport-demogen.exe \
  share/doc/flvimport/LICENSE share/doc/flvimport/THIRD_PARTY_NOTICES.md share/doc/flvimport/LICENSE-SUMMARY.txt \
  share/doc/flvimport/CHANGELOG.md share/doc/flvimport/README.md share/doc/flvimport/SOURCE-OFFER.txt \
  share/doc/flvimport/licences/mpg123/COPYING share/doc/flvimport/licences/cli11/copyright \
  share/doc/flvimport/licences/nlohmann-json/copyright share/doc/flvimport/licences/mingw-w64-common/copyright \
  share/doc/flvimport/licences/gcc-mingw-w64-base/copyright; do
  [ -s "$root/$file" ] || fail "missing or empty: $file"
done
stray="$(cd "$root" && find . -type f | grep -v -E '^\./(flvimport\.dll|bin/[^/]+\.exe|share/doc/flvimport/.+)$' || true)"
[ -z "$stray" ] || fail "files outside the root DLL, bin/*.exe and share/doc/flvimport/: $stray"
grep -q "GNU LESSER GENERAL PUBLIC LICENSE" "$doc/licences/mpg123/COPYING" || fail "libmpg123's COPYING is not the LGPL"
[ ! -e "$doc/sources/x264" ] || fail "the source of libx264, which makes test fixtures only, is in the archive"
grep -q "^## \[$version\]" "$doc/CHANGELOG.md" || fail "CHANGELOG.md has no section for $version"
# flvimport's own source, of this very version
tar -xzf "$doc/sources/flvimport/flvimport-$version.tar.gz" -C "$root" "flvimport-$version/CMakeLists.txt" ||
  fail "no source archive flvimport-$version.tar.gz"
grep -q "^project(flvimport VERSION $version " "$root/flvimport-$version/CMakeLists.txt" ||
  fail "the source archive is not of version $version"
rm -rf "${root:?}/flvimport-$version"

# The source of each GNU-licensed library linked in statically (flvhost's libsndfile,
# flvimport-demogen's libmp3lame, and those of the plug-in that LICENSE-SUMMARY.txt names: libmpg123,
# libfaad2 with AAC): a complete Debian source package whose parts match the checksums of its .dsc,
# and its licence texts.
packages=(libsndfile lame)
while read -r library; do
  [[ " ${packages[*]} " == *" $library "* ]] || packages+=("$library")
done < <(sed -n 's/^  - lib\([a-z0-9]*\): L\{0,1\}GPL.*/\1/p' "$doc/LICENSE-SUMMARY.txt")
[[ " ${packages[*]} " == *" mpg123 "* ]] || fail "LICENSE-SUMMARY.txt does not name libmpg123: $(cat "$doc/LICENSE-SUMMARY.txt")"
for package in "${packages[@]}"; do
  dsc="$(find "$doc/sources/$package" -name '*.dsc' -print -quit 2>/dev/null)"
  [ -n "$dsc" ] || fail "no source package of $package in sources/$package"
  parts=0
  while read -r sum _ file; do
    [ "$(sha256sum "$doc/sources/$package/$file" 2>/dev/null | cut -d' ' -f1)" = "$sum" ] ||
      fail "sources/$package/$file is missing or does not match $(basename "$dsc")"
    parts=$((parts + 1))
  done < <(awk '/^Checksums-Sha256:/{s=1;next} /^[^ ]/{s=0} s' "$dsc" | grep -v '\.asc$')
  [ "$parts" -ge 2 ] || fail "$(basename "$dsc") lists $parts parts"
  ls "$doc/licences/$package/" | grep -q -E '^(COPYING|LICENSE|LICENCE)' || fail "no licence text of $package"
done
# Every library of the plug-in (BSD ones too: their notices go with binary copies) has its licence texts.
while read -r library; do
  ls "$doc/licences/$library/" 2>/dev/null | grep -q -E '^(COPYING|LICENSE|LICENCE|copyright)' ||
    fail "no licence text of lib$library in licences/$library"
done < <(sed -n 's/^  - lib\([a-z0-9]*\): .*/\1/p' "$doc/LICENSE-SUMMARY.txt")

# Each program imports only Windows' own DLLs (no runtime or library DLL beside it is needed).
for image in "$root/flvimport.dll" "$root"/bin/*.exe; do
  imports="$("$objdump" -p "$image" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z')"
  [ -n "$imports" ] || fail "no import table read from $image"
  while read -r dll; do
    case "$dll" in
      kernel32.dll | msvcrt.dll | ntdll.dll | user32.dll | advapi32.dll | shell32.dll | shlwapi.dll | ole32.dll | \
        bcrypt.dll | ws2_32.dll | ucrtbase.dll | gdi32.dll | api-ms-win-*) ;;
      *) fail "$(basename "$image") imports $dll, which Windows does not ship" ;;
    esac
  done <<<"$imports"
done

# --- the unpacked tools at work, under wine ----------------------------------------------------------
text() { tr -d '\r'; }
[ "$(wine_run "$root/bin/flvhost.exe" --version | text)" = "flvhost $version" ] || fail "flvhost.exe --version"
clips="$(winepath -w "$root/clips")"
wine_run "$root/bin/flvimport-demogen.exe" --quick --out "$clips" >/dev/null
[ -s "$root/clips/demo.flv" ] || fail "flvimport-demogen.exe wrote no demo.flv"
described="$(wine_run "$root/bin/flvhost.exe" describe | text)"
expected="plug-in: $(winepath -w "$root/flvimport.dll" | text)"
grep -qixF "$expected" <<<"$described" || fail "flvhost.exe did not load the unpacked DLL ($expected): $described"
info="$(wine_run "$root/bin/flvhost.exe" info --json "$clips\\demo.flv" | text)"
for field in '"width": 192' '"height": 128' '"nb_frames": 50' '"codec_name": "vp6"' '"channels": 2' \
  '"sample_rate": 44100' '"nb_samples": 88200'; do
  grep -qE "^ *$field(\.0)?,?\$" <<<"$info" || fail "flvhost.exe info: no $field in $info"
done
[ "$(wine_run "$root/bin/vp6dec.exe" --md5 "$clips\\demo.flv" | text | wc -l)" -eq 50 ] || fail "vp6dec.exe: not 50 frames"
echo "zip install test: $(basename "$zip") passed"
