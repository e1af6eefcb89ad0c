#!/usr/bin/env bash
# Builds the in-process tests (orva_tests) with clang's sanitizers and runs
# them through ctest:
#   asan: AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer on
#         every test, built in build-asan/
#   tsan: ThreadSanitizer on the tests that run threads, built in build-tsan/
# Any sanitizer report fails the test it happens in, and so the run.
#   usage: scripts/sanitize.sh [asan|tsan|all] [ctest arguments...]
set -euo pipefail
source "$(dirname "$0")/common.sh"

# Tests that start threads: the editor opening and closing while audio runs,
# the curve hand-over under pushes, and every suite named Threads*. A test
# name may carry a "Prefix/" of a parameterised suite.
readonly THREADED_TESTS='^([A-Za-z0-9_]+/)?(Threads[A-Za-z0-9_]*\.|EditorLifetime\.|Lifecycle\.EditorOpensAndClosesWhileAudioRuns$|EnvelopeCurve\.EveryBlockReadsOneWholeTableWhilePushesArrive$)'

# Tests skipped under one sanitizer only (a ctest regex, each with the reason
# beside it); empty while there are none.
readonly ASAN_SKIPPED=''
readonly TSAN_SKIPPED=''

# No test takes more than a few seconds sanitized; one that does is stuck.
readonly TEST_TIMEOUT_SECONDS=300

selection=all
if [ $# -gt 0 ] && [[ $1 =~ ^(asan|tsan|all)$ ]]; then
    selection=$1
    shift
fi

asan_dir=$orva_asan_build_dir
tsan_dir=$orva_tsan_build_dir
suppressions="$orva_root/tests/sanitizers"

log() { printf '[sanitize] %s\n' "$*"; }

# Configures the clang build for the given sanitizers and builds orva_tests
# only: the plug-in formats, host tests and benchmarks are not needed here.
build_tests() {
    local build_dir=$1 sanitizer=$2
    log "configuring -fsanitize=$sanitizer in $build_dir"
    orva_configure_sanitized "$sanitizer"
    log "building orva_tests in $build_dir"
    cmake --build "$build_dir" --target orva_tests
}

# Runs the build's tests except the skipped ones and the host tests, which
# ctest lists as not built.
run_tests() {
    local build_dir=$1 skipped=$2
    shift 2
    ctest --test-dir "$build_dir" --output-on-failure --timeout "$TEST_TIMEOUT_SECONDS" \
        -E "_NOT_BUILT\$${skipped:+|$skipped}" "$@"
}

run_asan() {
    build_tests "$asan_dir" "address,undefined"
    log "running every test with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer"
    # The tests replace the global operator new and delete with malloc and
    # free (to count allocations), so ASan sees malloc/free for them and its
    # new/delete mismatch check only misfires on the variants they leave to
    # the runtime, such as the nothrow new std::stable_sort uses.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1:alloc_dealloc_mismatch=0" \
    LSAN_OPTIONS="suppressions=$suppressions/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
        run_tests "$asan_dir" "$ASAN_SKIPPED" "$@"
}

# The ThreadSanitizer build compiles only the test files that hold threaded
# tests (tests/CMakeLists.txt); every test the pattern names in the whole
# suite must be in it. Checked against the AddressSanitizer build, when there
# is one.
check_every_threaded_test_is_built() {
    [ -f "$asan_dir/CTestTestfile.cmake" ] || return 0
    local in_suite in_build
    in_suite=$(ctest --test-dir "$asan_dir" -N -R "$THREADED_TESTS" | sed -n 's/^Total Tests: //p')
    in_build=$(ctest --test-dir "$tsan_dir" -N -R "$THREADED_TESTS" | sed -n 's/^Total Tests: //p')
    if [ "$in_suite" != "$in_build" ]; then
        log "the ThreadSanitizer build holds $in_build of the $in_suite threaded tests:" \
            "add their file to ORVA_THREADED_TEST_SOURCES in tests/CMakeLists.txt"
        return 1
    fi
}

run_tsan() {
    build_tests "$tsan_dir" "thread"
    check_every_threaded_test_is_built
    log "running the threaded tests with ThreadSanitizer"
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:print_suppressions=0" \
        run_tests "$tsan_dir" "$TSAN_SKIPPED" -R "$THREADED_TESTS" "$@"
}

bash "$orva_root/scripts/setup.sh" --tests
orva_install_missing sanitize clang libclang-rt-14-dev

case "$selection" in
    asan) run_asan "$@" ;;
    tsan) run_tsan "$@" ;;
    all) run_asan "$@"; run_tsan "$@" ;;
esac
log "every sanitized test passed"
