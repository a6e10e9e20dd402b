#!/bin/sh
# Byte-compare guard for work on the speed of the gouge-free moves: writes
# the programs of a set of cutters, angles and stepovers for a photo-like
# picture with the lithophane-gcode BEFORE, then with AFTER, and compares
# them byte for byte (a roughing program too). A faster check of the moves must leave every program
# as it was.
#
#   bench/swept_moves_guard.sh BEFORE/lithophane-gcode AFTER/lithophane-gcode [WIDTH HEIGHT]
#
# Exit status 0 when every program is the same.
set -eu
before=$1
after=$2
width=${3:-480}
height=${4:-360}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# A photo-like picture: smooth shading, sharp edges, fine texture, a black
# block and a white one, as a 24-bit BMP.
python3 - "$dir/photo.bmp" "$width" "$height" <<'EOF'
import math, struct, sys
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
row = (w * 3 + 3) & ~3
data = bytearray()
seed = 12345
for y in range(h - 1, -1, -1):
    line = bytearray()
    for x in range(w):
        u, v = x / w, y / h
        b = 128 + 80 * math.sin(6.1 * u + 2.3 * math.cos(4.7 * v)) + 40 * math.cos(17 * u * v)
        if (u - 0.3) ** 2 + (v - 0.6) ** 2 < 0.02: b = 230 - 120 * v
        if 0.7 < u < 0.8 and 0.2 < v < 0.35: b = 0
        if 0.55 < u < 0.62 and 0.7 < v < 0.9: b = 255
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        b += (seed >> 16) % 23 - 11
        b = max(0, min(255, int(b)))
        line += bytes((b, b, b))
    line += b"\0" * (row - w * 3)
    data += line
header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
open(path, "wb").write(header + info + data)
EOF

status=0
run() {
  name=$1
  shift
  "$before" "$@" "$dir/photo.bmp" "$dir/$name.before.nc" >/dev/null 2>&1 || { echo "$name: BEFORE failed"; status=1; return; }
  "$after" "$@" "$dir/photo.bmp" "$dir/$name.after.nc" >/dev/null 2>&1 || { echo "$name: AFTER failed"; status=1; return; }
  # A roughing program beside the output is compared too.
  if [ -e "$dir/$name.before-roughing.nc" ] &&
    ! cmp -s "$dir/$name.before-roughing.nc" "$dir/$name.after-roughing.nc"; then
    echo "$name: roughing DIFFERENT"
    status=1
    return
  fi
  if cmp -s "$dir/$name.before.nc" "$dir/$name.after.nc"; then
    echo "$name: same ($(wc -l <"$dir/$name.after.nc") lines)"
  else
    echo "$name: DIFFERENT"
    status=1
  fi
}
for cutter in flat ball vee; do
  for stepover in "" 0.2 0.5; do
    run "$cutter-${stepover:-pixel}" --cutter=$cutter ${stepover:+--stepover=$stepover} --dimension=40
  done
done
run vee30-pixel --cutter=vee --vee-angle=30 --dimension=40
run vee30-0.3 --cutter=vee --vee-angle=30 --stepover=0.3 --dimension=40
run vee120-pixel --cutter=vee --vee-angle=120 --tool-diameter=2 --dimension=40
run ball-passes --cutter=ball --depth-of-cut=1 --dimension=40
run flat-passes --cutter=flat --depth-of-cut=1 --tool-diameter=4 --dimension=60
run ball-inches --cutter=ball --inches --dimension=2 --depth=0.1 --depth-of-cut=0.1 --tool-diameter=0.125 --clearance=0.04
run vee-inches --cutter=vee --inches --dimension=2 --depth=0.1 --depth-of-cut=0.1 --tool-diameter=0.125 --clearance=0.04
run vee-height --cutter=vee --height --dimension=30 --tool-diameter=6
tapered="--cutter=tapered --tool-diameter=3.175 --tip-radius=0.25 --taper-angle=6.2"
run tapered-scallop $tapered --scallop=0.005 --dimension=40
run tapered-pixel $tapered --dimension=40
run tapered-y $tapered --scallop=0.01 --finish=y --dimension=40
run tapered-rough $tapered --scallop=0.005 --rough-diameter=6 --stock-to-leave=0.3 --dimension=40
run ball-xy --cutter=ball --stepover=0.3 --finish=xy --dimension=40
run vee-y --cutter=vee --finish=y --dimension=40
exit $status
