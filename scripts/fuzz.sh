#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (TAVU_FUZZ=ON, in its own
# build folder, so the normal build is untouched) and runs each for a
# bounded time, as many at once as there are build jobs.
#
#   scripts/fuzz.sh [-t SECONDS] [-j JOBS] [TARGET...]
#
#   -t SECONDS  run time of each target (default 25; CI gives 10;
#               give 600 or more for a real search)
#   -j JOBS     build jobs, and targets run at once (default: the cores this
#               process may use); each target runs on one core
#   TARGET      names without the "fuzz_" prefix (default: every target),
#               e.g. frame_parser protocol_yaml
#
# Each target starts from its seed corpus tests/data/fuzz/<target>/ and from
# what earlier runs added (build-fuzz/corpus/<target>/, kept between runs).
# An input that fails is written to build-fuzz/artifacts/<target>/; the
# script runs the other targets, then exits non-zero. A failure becomes a
# fixture in tests/data/ with a normal test that reproduces it.
# TAVU_FUZZ_BUILD_DIR names another build folder.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_FUZZ="${TAVU_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
SECONDS_PER_TARGET=25
JOBS="$(nproc 2>/dev/null || echo 2)"
while getopts "t:j:" opt; do
    case "$opt" in
    t) SECONDS_PER_TARGET="$OPTARG" ;;
    j) JOBS="$OPTARG" ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

# The project's packages and clang, installed when missing.
# shellcheck source=setup.sh
source "$ROOT/scripts/setup.sh"
TAVU_PACKAGES+=(clang libclang-rt-dev)
tavu_install_packages

ALL_TARGETS=(frame_parser usb_frames ftdi_frames calibration protocol_yaml channel_mapping state_array_yaml)
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
    TARGETS=("${ALL_TARGETS[@]}")
fi

started=$(date +%s)
# No per-file progress lines: printing each starts a process, which costs
# about as much as the compiler cache's hit.
cmake -S "$ROOT" -B "$BUILD_FUZZ" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_RULE_MESSAGES=OFF \
    -DTAVU_FUZZ=ON -DTAVU_BUILD_TESTS=OFF -DTAVU_BUILD_BENCH=OFF >/dev/null
build_targets=()
for t in "${TARGETS[@]}"; do
    build_targets+=("fuzz_$t")
done
cmake --build "$BUILD_FUZZ" --parallel "$JOBS" --target "${build_targets[@]}"
built=$(date +%s)

# Prints how a target's run ended: its statistics, or the end of its log.
report() {
    local t="$1" status="$2"
    if [ "$status" -ne 0 ]; then
        failed+=("$t")
        echo "== fuzz_$t failed:"
        tail -n 60 "$BUILD_FUZZ/fuzz_$t.log"
    else
        echo "== fuzz_$t:"
        grep -E "^stat::number_of_executed_units|^Done" "$BUILD_FUZZ/fuzz_$t.log" || true
    fi
}

# Runs one target; its output goes to build-fuzz/fuzz_<target>.log.
run_target() {
    local t="$1"
    local corpus="$BUILD_FUZZ/corpus/$t"
    local artifacts="$BUILD_FUZZ/artifacts/$t"
    mkdir -p "$corpus" "$artifacts"
    local seeds=()
    if [ -d "$ROOT/tests/data/fuzz/$t" ]; then
        seeds=("$ROOT/tests/data/fuzz/$t")
    fi
    # New inputs go to the first folder (the kept corpus); the seeds are
    # only read.
    "$BUILD_FUZZ/fuzz/fuzz_$t" "$corpus" "${seeds[@]}" \
        -max_total_time="$SECONDS_PER_TARGET" -timeout=10 -rss_limit_mb=2048 \
        -artifact_prefix="$artifacts/" -print_final_stats=1 \
        >"$BUILD_FUZZ/fuzz_$t.log" 2>&1
}

# The targets run JOBS at a time; each result is reported in the order of the
# targets once its run has ended.
failed=()
pids=()
for i in "${!TARGETS[@]}"; do
    if [ "$i" -ge "$JOBS" ]; then
        j=$((i - JOBS))
        wait "${pids[$j]}" && status=0 || status=$?
        report "${TARGETS[$j]}" "$status"
    fi
    echo "== fuzz_${TARGETS[$i]}: ${SECONDS_PER_TARGET} s"
    run_target "${TARGETS[$i]}" &
    pids+=($!)
done
first=$((${#TARGETS[@]} > JOBS ? ${#TARGETS[@]} - JOBS : 0))
for ((j = first; j < ${#TARGETS[@]}; j++)); do
    wait "${pids[$j]}" && status=0 || status=$?
    report "${TARGETS[$j]}" "$status"
done
finished=$(date +%s)

echo "fuzz.sh: build $((built - started)) s, runs $((finished - built)) s, ${#TARGETS[@]} targets"
if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz.sh: failed: ${failed[*]} (inputs in $BUILD_FUZZ/artifacts/)" >&2
    exit 1
fi
