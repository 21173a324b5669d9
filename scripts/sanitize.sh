#!/usr/bin/env bash
# The sanitizer runs, each in a build folder of its own, with Debian's clang:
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

cc=clang-14
cxx=clang++-14

# configure_sanitized FOLDER FLAGS [CMake options...]: a clang build with the
# sanitizer FLAGS on every file. -O1 as the sanitizers recommend: the
# framework's modules build in half the time of -O3, and assertions stay off
# as in the shipping build.
configure_sanitized() {
    local dir="$1" flags="$2"
    shift 2
    configure --dir "$dir" --type RelWithDebInfo \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -DNDEBUG" \
        -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" "$@"
}

run_asan() {
    local dir="$repo_root/build-asan"
    # Every check stops the run, except signed overflow, enum loads and calls
    # through a pointer of another function type, which must stay recoverable
    # to be suppressible inside the framework (ubsan.supp); halt_on_error
    # still stops the run on any other report.
    local flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fsanitize-recover=signed-integer-overflow,enum,function -fsanitize=fuzzer-no-link -fno-omit-frame-pointer -gline-tables-only"
    # The bundle is a shared module loaded into the test hosts: it and every
    # executable share one runtime, the shared one, found through the rpath.
    local link runtime_dir
    runtime_dir="$("$cc" -print-runtime-dir)"
    link="-fsanitize=address,undefined -shared-libsan -Wl,-rpath,$runtime_dir"

    configure_sanitized "$dir" "$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" \
        -DCORIEL_BUILD_TESTS=ON -DCORIEL_BUILD_TOOLS=ON -DCORIEL_BUILD_FUZZERS=ON
    # The build runs programs of its own too (coriel-render writes the
    # presets): under the same options and suppressions as the tests.
    # shellcheck source=sanitizer-options.sh
    source "$repo_root/scripts/sanitizer-options.sh"
    build --dir "$dir"

    echo "== ASan + UBSan: test suite"
    run_tests "$dir" asan -j "$jobs" ${ctest_args[@]+"${ctest_args[@]}"}

    echo "== ASan + UBSan: fuzzing, $seconds s per target"
    local began=$SECONDS
    "$repo_root/scripts/fuzz.sh" "$seconds" "$dir"
    report_time tests fuzzing "$began"
}

run_tsan() {
    local dir="$repo_root/build-tsan"
    local flags="-fsanitize=thread -fno-omit-frame-pointer -gline-tables-only"

    configure_sanitized "$dir" "$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        -DCORIEL_BUILD_TESTS=ON -DCORIEL_BUILD_TOOLS=OFF
    build --dir "$dir" coriel_thread_tests

    # shellcheck source=sanitizer-options.sh
    source "$repo_root/scripts/sanitizer-options.sh"

    echo "== ThreadSanitizer: three-thread test"
    run_tests "$dir" tsan -R '^ThreadSafety\.' ${ctest_args[@]+"${ctest_args[@]}"}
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
