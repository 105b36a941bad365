#!/usr/bin/env bash
# Installs what is missing, builds and runs the tests.
#
#   ./test.sh [MODE] [CMAKE_OPTION...]
#
#   (no mode)  Release build in build/, every test
#   --asan     AddressSanitizer and UndefinedBehaviorSanitizer build in
#              build-asan/, every test
#   --tsan     ThreadSanitizer build in build-tsan/, the test programs that
#              run threads (ctest label "threaded")
#
# Further arguments go to cmake when it configures the build folder.
# TAVU_CTEST_JOBS sets how many tests run at once (default: the cores this
# process may use).
#
# A build folder that has no test times of its own starts from those of
# tests/costs/<mode>.txt (normal, asan, tsan): ctest starts the
# longest tests first, so that none of them is left running alone at the end.
#
# Continuous integration (.ci/run) runs the three modes in this order, then
# a short run of every fuzz target.
set -euo pipefail
source "$(dirname "$0")/scripts/setup.sh"

mode=normal
case "${1:-}" in
--asan) mode=asan; shift ;;
--tsan) mode=tsan; shift ;;
esac

cmake_options=()
ctest_options=()
test_timeout=600
case "$mode" in
asan)
    TAVU_BUILD_DIR="${TAVU_ASAN_BUILD_DIR:-$TAVU_ROOT/build-asan}"
    cmake_options=(-DTAVU_SANITIZE=ON -DTAVU_BUILD_BENCH=OFF)
    # Only the test programs are built.
    TAVU_BUILD_TARGETS=(tavu_tests)
    # An error stops the program with its stack; the leak suppressions are
    # compiled into every test program (tests/sanitizers/).
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    # QtTest's watchdog may count a test function's time from the start of
    # the one before it when its thread is not scheduled in between (a busy
    # machine): two long end-to-end functions then pass its 5 minutes
    # together. A function gets 15 minutes, as under the thread checker.
    export QTEST_FUNCTION_TIMEOUT="${QTEST_FUNCTION_TIMEOUT:-900000}"
    ;;
tsan)
    TAVU_BUILD_DIR="${TAVU_TSAN_BUILD_DIR:-$TAVU_ROOT/build-tsan}"
    cmake_options=(-DTAVU_SANITIZE=thread -DTAVU_BUILD_BENCH=OFF)
    # Only the programs that run threads are built and run.
    TAVU_BUILD_TARGETS=(threaded_tests)
    ctest_options=(--label-regex threaded)
    export TSAN_OPTIONS="${TSAN_OPTIONS:-second_deadlock_stack=1:history_size=4}"
    # The checker makes the end-to-end widget tests five to ten times
    # slower: a data-driven test function gets 15 minutes, not QtTest's 5.
    export QTEST_FUNCTION_TIMEOUT="${QTEST_FUNCTION_TIMEOUT:-900000}"
    test_timeout=1800
    ;;
esac

tavu_install_packages
tavu_build "${cmake_options[@]}" "$@"
cd "$TAVU_BUILD_DIR"
costs="$TAVU_ROOT/tests/costs/$mode.txt"
if [ -f "$costs" ] && [ ! -f Testing/Temporary/CTestCostData.txt ]; then
    mkdir -p Testing/Temporary
    cp "$costs" Testing/Temporary/CTestCostData.txt
fi
cores="$(nproc 2>/dev/null || echo 2)"
ctest --output-on-failure --parallel "${TAVU_CTEST_JOBS:-$cores}" \
    --timeout "$test_timeout" "${ctest_options[@]}"
