#!/usr/bin/env bash
# The sanitizer runs, each the build of a configure preset of its own
# (CMakePresets.json: Debian's clang, the sanitizers' flags, the folder):
#
#   scripts/sanitize.sh asan [seconds]  AddressSanitizer + UndefinedBehaviorSanitizer
#                                       build (build-asan): the whole test suite,
#                                       then each fuzz target for `seconds`
#                                       (default 60) on its committed corpus
#   scripts/sanitize.sh tsan            ThreadSanitizer build (build-tsan): the
#                                       three-thread test
#   scripts/sanitize.sh all [seconds]   both, ASan first
#
# Any sanitizer report fails the run. Extra ctest arguments can follow after --.
# Each ctest run also writes a JUnit report, asan.xml or tsan.xml (see
# run_tests in common.sh).
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

if [ "$(uname -s)" = Darwin ]; then
    echo "sanitize: the sanitizer builds use Debian's clang 14, Xvfb and glibc's interposition; they run on Linux only" >&2
    exit 2
fi

mode="${1:-all}"
seconds="${2:-60}"

"$repo_root/scripts/setup.sh"

# halt_on_error (sanitizer-options.sh) stops the run on any report the
# flags leave recoverable.
run_asan() {
    configure asan
    # The build runs programs of its own too (coriel-render writes the
    # presets): under the same options and suppressions as the tests.
    # shellcheck source=sanitizer-options.sh
    source "$repo_root/scripts/sanitizer-options.sh"
    build asan

    echo "== ASan + UBSan: test suite"
    run_tests asan asan -j "$jobs" ${ctest_args[@]+"${ctest_args[@]}"}

    echo "== ASan + UBSan: fuzzing, $seconds s per target"
    local began=$SECONDS
    "$repo_root/scripts/fuzz.sh" "$seconds" "$(build_folder asan)"
    report_time tests fuzzing "$began"
}

run_tsan() {
    configure tsan
    build tsan coriel_thread_tests

    # shellcheck source=sanitizer-options.sh
    source "$repo_root/scripts/sanitizer-options.sh"

    echo "== ThreadSanitizer: three-thread test"
    run_tests tsan tsan -R '^ThreadSafety\.' ${ctest_args[@]+"${ctest_args[@]}"}
}

ctest_args=()
if [ "${3:-}" = "--" ]; then
    shift 3
    ctest_args=("$@")
fi

case "$mode" in
    asan) run_asan ;;
    tsan) run_tsan ;;
    all)  run_asan; run_tsan ;;
    *)    echo "usage: $0 asan|tsan|all [fuzz seconds per target]" >&2; exit 2 ;;
esac
