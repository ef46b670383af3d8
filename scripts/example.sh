#!/bin/sh
# Example run from images to merged intensities: 50 simulated stills of a
# P 43 21 2 crystal on a small detector (tests/sim/simulate_stills.py) are
# written into a fresh build/example/ with the simulator's ZIRP.INP, to which
# three post-refinement cycles are added; the build's programs are put on
# PATH and zirp_par runs every step there. Prints where ZIRP_ASCII.HKL is.
#
#   sh scripts/example.sh          (after sh scripts/setup.sh)
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build"
python=/usr/bin/python3
script=example.sh
. "$top/scripts/build_programs.sh"
use_build_programs "$build"
[ -x "$python" ] || fail "$python is missing (the simulator needs Debian's python3 with numpy and gemmi)"

example="$build/example"
rm -rf "$example"
mkdir -p "$example"

echo "Simulating 50 stills into $example ..."
"$python" "$top/tests/sim/simulate_stills.py" --out "$example" --images 50 --detector small \
    --dmin 3.0 --mosaicity 0.1 --crystal-size 0.2 --bandwidth 0.006 --photon-scale 0.004 \
    --job "XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT" ||
    fail "the simulator failed"

# CORRECT post-refines every image: three full cycles in place of the default
# scale-only one (README.md, "Post-refinement in CORRECT").
cat >> "$example/ZIRP.INP" <<'END'
! Post-refinement in CORRECT: one line per cycle
POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL
POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL
POSTREFINE= SKALA B-FACTOR MOSAICITY BEAM ORIENTATION CELL
END

cd "$example"
status=0
zirp_par || status=$?
[ "$status" -eq 0 ] || fail "zirp_par ended with status $status; see the listings (*.LP) in $example"
[ -s ZIRP_ASCII.HKL ] || fail "zirp_par wrote no ZIRP_ASCII.HKL in $example"
echo
echo "Merged intensities: $example/ZIRP_ASCII.HKL"
