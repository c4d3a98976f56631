#!/usr/bin/env bash
# Installs the Debian package into a scratch root (dpkg-deb -x, nothing touches the system), checks
# its files and declared dependencies, and runs the installed tools on a clip that the installed
# flvimport-demogen writes: flvhost must find and load the installed plug-in without --plugin.
#   tests/package/deb_install_test.sh PACKAGE.deb
set -euo pipefail
deb="$(realpath "$1")"
version="$(dpkg-deb -f "$deb" Version)"
root="$(mktemp -d "${TMPDIR:-/tmp}/flvimport-deb-test.XXXXXX")"
trap 'rm -rf "$root"' EXIT
fail() { echo "deb install test: $*" >&2; exit 1; }

dpkg-deb -x "$deb" "$root"
doc="$root/usr/share/doc/flvimport"

# --- files: exactly the plug-in, the tools and the documents, each where it belongs -------------
for file in usr/lib/flvimport/flvimport.so usr/bin/flvhost usr/bin/vp6dec usr/bin/vp6enc usr/bin/h263dec usr/bin/flvimport-demogen \
  usr/share/doc/flvimport/LICENSE usr/share/doc/flvimport/THIRD_PARTY_NOTICES.md \
  usr/share/doc/flvimport/LICENSE-SUMMARY.txt usr/share/doc/flvimport/CHANGELOG.md usr/share/doc/flvimport/README.md \
  usr/share/doc/flvimport/SOURCE-OFFER.txt \
  usr/share/doc/flvimport/licences/cli11/copyright usr/share/doc/flvimport/licences/nlohmann-json/copyright; do
  [ -s "$root/$file" ] || fail "missing or empty: /$file"
done
stray="$(cd "$root" && find . -type f | grep -v -E '^\./usr/(bin/[^/]+|lib/flvimport/[^/]+|share/doc/flvimport/.+)$' || true)"
[ -z "$stray" ] || fail "files outside bin/, lib/flvimport/ and share/doc/flvimport/: $stray"
for tool in "$root"/usr/bin/*; do [ -x "$tool" ] || fail "not executable: $tool"; done
grep -q "MIT License" "$doc/LICENSE" || fail "LICENSE is not the MIT licence"
# flvimport's own source, of this very version
tar -xzf "$doc/sources/flvimport/flvimport-$version.tar.gz" -C "$root" "flvimport-$version/CMakeLists.txt" ||
  fail "no source archive flvimport-$version.tar.gz"
grep -q "^project(flvimport VERSION $version " "$root/flvimport-$version/CMakeLists.txt" ||
  fail "the source archive is not of version $version"
rm -rf "${root:?}/flvimport-$version"
grep -q "^## \[$version\]" "$doc/CHANGELOG.md" || fail "CHANGELOG.md has no section for $version"
grep -q "^flvimport $version: licence of the plug-in as built" "$doc/LICENSE-SUMMARY.txt" ||
  fail "LICENSE-SUMMARY.txt does not describe version $version"

# --- dependencies: the package of every shared library an installed file links is declared ------
depends="$(dpkg-deb -f "$deb" Depends)"
case ", $depends," in *", libmpg123-0 "*) ;; *) fail "libmpg123-0 is not among the dependencies: $depends" ;; esac
checked=0
cache="$(ldconfig -p)"
for elf in "$root"/usr/lib/flvimport/flvimport.so "$root"/usr/bin/*; do
  while read -r needed; do
    path="$(awk -v n="$needed" '$1 == n && /x86-64/ {print $NF; exit}' <<<"$cache")"
    [ -n "$path" ] || fail "$elf needs $needed, which the system does not have"
    # dpkg knows a file under one of its names (/lib or /usr/lib, the link or its target).
    owner=""
    for candidate in "$path" "$(realpath "$path")" "${path#/usr}" "/usr${path#/usr}"; do
      owner="$(dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1 || true)"
      [ -z "$owner" ] || break
    done
    checked=$((checked + 1))
    [ -n "$owner" ] || fail "no Debian package owns $path ($needed, linked by $elf)"
    case ", $depends," in *", $owner "* | *", $owner,"*) ;; *) fail "$elf links $needed of $owner, not declared: $depends" ;; esac
  done < <(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
done
[ "$checked" -gt 5 ] || fail "only $checked linked libraries seen"

# --- the installed tools at work -----------------------------------------------------------------
[ "$("$root/usr/bin/flvhost" --version)" = "flvhost $version" ] || fail "flvhost --version"
"$root/usr/bin/flvimport-demogen" --quick --out "$root/clips" >/dev/null
described="$("$root/usr/bin/flvhost" describe)"
grep -qxF "plug-in: $root/usr/lib/flvimport/flvimport.so" <<<"$described" ||
  fail "the installed flvhost did not load the installed plug-in: $described"
info="$("$root/usr/bin/flvhost" info --json "$root/clips/demo.flv")"
for field in '"width": 192' '"height": 128' '"nb_frames": 50' '"codec_name": "vp6"' '"channels": 2' \
  '"sample_rate": 44100' '"nb_samples": 88200'; do
  grep -qE "^ *$field(\.0)?,?\$" <<<"$info" || fail "flvhost info: no $field in $info"
done
"$root/usr/bin/flvhost" frames "$root/clips/demo-alpha.flv" --out "$root/frames" --index 3 >/dev/null
[ "$(find "$root/frames" -name '*.png' | wc -l)" -eq 1 ] || fail "flvhost frames wrote no picture"
[ "$("$root/usr/bin/vp6dec" --md5 "$root/clips/demo.flv" | wc -l)" -eq 50 ] || fail "vp6dec: not 50 frames"
echo "deb install test: $(basename "$deb") passed ($checked linked libraries, each of a declared package: $depends)"
