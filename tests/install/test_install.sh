#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix and checks what a package
# would hold: both programs, the desktop entry (valid under
# desktop-file-validate), the icon in every size, the manual pages, the
# copyright file and the changelog; then runs
# the installed command-line generator on a small picture, whose G-code must
# be the build's own byte for byte.
#   test_install.sh BUILD_DIR BUILT_LITHOPHANE_GCODE WITH_WINDOW(0|1)
set -euo pipefail
build=$1
built_gcode=$2
with_window=$3

prefix=$(mktemp -d "${TMPDIR:-/tmp}/litho-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(bin/lithophane-gcode share/man/man1/lithophane-gcode.1.gz
          share/doc/lithophane/copyright share/doc/lithophane/changelog.gz)
if [ "$with_window" = 1 ]; then
  expected+=(bin/lithophane share/applications/lithophane.desktop share/icons/hicolor/scalable/apps/lithophane.svg
             share/man/man1/lithophane.1.gz)
  for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/lithophane.png")
  done
fi
for f in "${expected[@]}"; do
  [ -s "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/lithophane-gcode" ] || fail "bin/lithophane-gcode is not executable"

if [ "$with_window" = 1 ]; then
  desktop="$prefix/share/applications/lithophane.desktop"
  command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (scripts/install-deps --tests)"
  desktop-file-validate "$desktop" || fail "the desktop entry is not valid"
  grep -qx 'Name=Vevividuva Dizurovid' "$desktop" || fail "the desktop entry's name"
  grep -qx 'Exec=lithophane' "$desktop" || fail "the desktop entry's command"
  grep -qx 'Icon=lithophane' "$desktop" || fail "the desktop entry's icon"
  grep -qx 'Categories=Graphics;Engineering;' "$desktop" || fail "the desktop entry's categories"
  libraries=$(ldd "$prefix/bin/lithophane")
  case "$libraries" in *"not found"*) fail "the window program misses a library: $libraries" ;; esac
fi

if command -v groff >/dev/null; then
  for page in "$prefix"/share/man/man1/*.1.gz; do
    warnings=$(gzip -dc "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "the manual page $(basename "$page"): $warnings"
  done
fi
gzip -t "$prefix/share/doc/lithophane/changelog.gz" || fail "the changelog is not gzip"

version=$("$prefix/bin/lithophane-gcode" --version)
[ "$version" = "$("$built_gcode" --version)" ] || fail "--version says '$version'"
case "$version" in "lithophane-gcode "[0-9]*) ;; *) fail "--version says '$version'" ;; esac

# A 2 x 2 bitmap: black, white / grey, white.
picture="$prefix/small.bmp"
printf 'BM\x46\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00' >"$picture"
printf '\x28\x00\x00\x00\x02\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00' >>"$picture"
printf '\x00\x00\x00\x00\x10\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00' >>"$picture"
printf '\x80\x80\x80\xff\xff\xff\x00\x00' >>"$picture"
printf '\x00\x00\x00\xff\xff\xff\x00\x00' >>"$picture"
"$prefix/bin/lithophane-gcode" --dimension=10 "$picture" "$prefix/installed.nc" 2>/dev/null ||
  fail "the installed generator failed"
"$built_gcode" --dimension=10 "$picture" "$prefix/built.nc" 2>/dev/null || fail "the built generator failed"
[ -s "$prefix/installed.nc" ] || fail "no G-code written"
cmp -s "$prefix/installed.nc" "$prefix/built.nc" || fail "the installed generator writes other G-code"
grep -q '^G1' "$prefix/installed.nc" || fail "the G-code has no cutting moves"
echo "installed and ran from $prefix"
