# Sourced by scripts/example.sh and bench/pipeline.sh (POSIX sh): checks
# that a build holds every program a run of zirp_par starts, and puts their
# folders in front of PATH. Set `script` (the caller's name) before.

fail() {
    echo "$script: $*" >&2
    exit 1
}

# use_build_programs BUILD: fails when a program is missing, else exports
# PATH with the driver's folder (forkzirp) and the worker programs' folders.
use_build_programs() {
    for program in driver/zirp_par driver/forkzirp filter/zirpsieve_par spots/zirppeaks_par \
        indexing/zirplattice_par integration/zirpmeasure_par; do
        [ -x "$1/$program" ] || fail "$1/$program is missing: build first (sh scripts/setup.sh)"
    done
    PATH="$1/driver:$1/filter:$1/spots:$1/indexing:$1/integration:$PATH"
    export PATH
}
