#!/bin/sh
# Whole-run bench: zirp_par with every step on all cores, on 200 stills of
# the large detector simulated once (kept in BUILD/bench_pipeline/sim and
# reused). Prints each step's elapsed seconds (from its listing), the
# milliseconds per image and core of the worker steps against their
# targets, CORRECT against its limit, and the run's wall-clock time.
#
#   sh bench/pipeline.sh [BUILD]        (default: build/ beside bench/)
set -eu

top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$top/build}" && pwd) || exit 1
python=/usr/bin/python3
images=200
script=pipeline.sh
. "$top/scripts/build_programs.sh"
use_build_programs "$build"

work="$build/bench_pipeline"
sim="$work/sim"
options="--images $images --detector large --seed 11 --dmin 2.0 --mosaicity 0.1 --crystal-size 0.2 --photon-scale 0.001"
if [ ! -s "$sim/truth_run.txt" ] || [ "$(cat "$sim/options" 2>/dev/null)" != "$options" ]; then
    rm -rf "$sim"
    mkdir -p "$sim"
    echo "Simulating $images stills into $sim (once) ..."
    # shellcheck disable=SC2086
    "$python" "$top/tests/sim/simulate_stills.py" --out "$sim" $options \
        --job "XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT" >/dev/null ||
        fail "the simulator failed"
    echo "$options" >"$sim/options"
fi

run="$work/run"
rm -rf "$run"
mkdir -p "$run"
ln -s "$sim/images" "$run/images"
cp "$sim/ZIRP.INP" "$run/ZIRP.INP"

cores=$(nproc)
cd "$run"
start=$(date +%s.%N)
status=0
zirp_par >zirp.out || status=$?
end=$(date +%s.%N)
[ "$status" -eq 0 ] || fail "zirp_par ended with status $status: $(grep '!!!' zirp.out | head -1)"

# Elapsed seconds of a step from its listing.
seconds() {
    sed -n -e 's/^ elapsed wall-clock time for this step *\([0-9.]*\) sec.*/\1/p' \
        -e 's/^ elapsed wall-clock time *\([0-9.]*\) sec.*/\1/p' "$1.LP" | tail -1
}
# The image count a worker step's header gives.
step_images() {
    sed -n -e 's/^ NUMBER OF IMAGES= *\([0-9]*\).*/\1/p' \
        -e 's/^ NUMBER OF IMAGES USED FOR INTEGRATION *\([0-9]*\).*/\1/p' "$1.LP" | head -1
}
# CPU seconds of a worker step: the sum over its jobs' table.
step_cpu() {
    awk '/^ TASK +cpu time/ { t = 1; next } t && NF == 3 { s += $2 } END { print s + 0 }' "$1.LP"
}

echo
echo "zirp_par, $cores cores, $images stills of $(sed -n 's/^NX= *//p' ZIRP.INP) x $(sed -n 's/^NY= *//p' ZIRP.INP) pixels"
echo "ms/image/core: elapsed seconds x cores / images; cpu ms/image: the jobs' CPU seconds / images"
printf '%-10s %8s %8s %7s %14s %13s %7s\n' step seconds "cpu s" images "ms/image/core" "cpu ms/image" target
for step in XYCORR FILTER INIT COLSPOT POWDER ZODUVA INTEGRATE CORRECT; do
    s=$(seconds "$step")
    case $step in
    FILTER) target=15 ;;
    COLSPOT) target=30 ;;
    ZODUVA) target=250 ;;
    INTEGRATE) target=500 ;;
    *) target="" ;;
    esac
    if [ -n "$target" ]; then
        n=$(step_images "$step")
        awk -v s="$s" -v cpu="$(step_cpu "$step")" -v n="$n" -v c="$cores" -v t="$target" -v name="$step" \
            'BEGIN { printf "%-10s %8.1f %8.1f %7d %14.1f %13.1f %7s\n", name, s, cpu, n,
                     (n > 0 ? 1000 * s * c / n : 0), (n > 0 ? 1000 * cpu / n : 0), t }'
    elif [ "$step" = CORRECT ]; then
        obs=$(sed -n 's/.*NUMBER_OF_REFLECTION_RECORDS= *\([0-9]*\).*/\1/p' INTEGRATE.HKL | head -1)
        printf '%-10s %8.1f %8s %7s %14s %13s %7s   (%s observations)\n' "$step" "$s" "" "" "" "" "15 s" "$obs"
    else
        printf '%-10s %8.1f\n' "$step" "$s"
    fi
done
awk -v a="$start" -v b="$end" 'BEGIN { printf "whole run  %9.1f s wall (limit 48 s on 8 cores)\n", b - a }'
