#!/usr/bin/env bash
# Builds and runs the whole test suite: the processor in-process, the editor
# under a virtual display, the built bundle loaded through a VST3 host, the
# reliability suites (randomized host stress, real-time safety, threads, the
# fuzz corpora), and on Linux the real hosts: Steinberg's VST3 validator
# (built once into the cache by scripts/build-validator.sh) and Ardour.
#
# One target, coriel_all_tests (tests/CMakeLists.txt), builds everything the
# tests run. Extra arguments go to ctest; the results are also written as a
# JUnit report, suite.xml (see run_tests in common.sh).
#
# On Linux it then builds the plug-in for arm64 and runs its tests under
# emulation (scripts/test-arm64.sh), whatever the native suite gave: when
# asked (CORIEL_ARM64=1, as CI sets it) or when this machine is set up for it
# already (arm64 among dpkg's architectures and the cross compiler there).
# Setting it up adds arm64 to dpkg's architectures and installs about a
# hundred arm64 packages, upgrading some of the machine's own libraries to
# match, which the test command does not do to a machine unasked. Last come
# the portable builds of what the release archives ship and their tests
# (scripts/test-portable.sh).
#
# On macOS the suite runs on the Mac's own display (the editor tests open
# windows on it) and leaves out what exists only on Linux; the configure
# output names each part left out.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# Whether the arm64 build and its tests run after the native suite.
arm64=0
if [ "$(uname -s)" != Darwin ]; then
    if [ "${CORIEL_ARM64:-0}" = 1 ] || { dpkg --print-foreign-architectures | grep -qx arm64 && command -v aarch64-linux-gnu-g++ >/dev/null; }; then
        arm64=1
    fi
fi

if [ "$(uname -s)" = Darwin ]; then
    "$repo_root/scripts/setup.sh"
    configure native
    build native coriel_all_tests
    echo "test: no virtual display on macOS: the editor tests open their windows on this Mac's display" >&2
else
    # The real hosts (the validator, built once into the cache, and Ardour)
    # and the raw-factory test, which reads the Linux bundle layout. The
    # arm64 packages come now too, before anything is built: an arm64 library
    # needs its amd64 twin at its own version, so they may upgrade the
    # machine's C library and its headers, and objects compiled before that
    # would be the compiler cache's misses on the next run.
    setup_options=(--hosts)
    [ "$arm64" = 0 ] || [ "${CORIEL_SKIP_ARM64:-0}" = 1 ] || setup_options+=(--arm64)
    "$repo_root/scripts/setup.sh" "${setup_options[@]}"
    # The roots are made (or found made) while the suite builds: Debian 13's,
    # which the package test runs in, and Debian 11's, which the portable
    # builds compile in. Making one is downloading and unpacking, which
    # leaves the compiler its cores. Where one cannot be made here, the test
    # that needs it tries again and says why.
    root_script="$repo_root/scripts/debian-root.sh"
    root_log="$(mktemp)"
    making_root=""
    if [ "$(id -u)" -eq 0 ] && "$root_script" debian13 reachable; then
        { "$root_script" debian13 prepare && "$root_script" debian11 prepare; } >/dev/null 2>"$root_log" &
        making_root=$!
    fi
    built=0
    configure native -DCORIEL_VST3_VALIDATOR="$("$repo_root/scripts/build-validator.sh")" -DCORIEL_DAW_TESTS=ON \
        && build native coriel_all_tests || built=$?
    if [ -n "$making_root" ] && ! wait "$making_root"; then
        echo "test: the Debian roots were not made ahead: $(tail -n 1 "$root_log")" >&2
    fi
    rm -f "$root_log"
    [ "$built" -eq 0 ] || exit "$built"
fi
status=0
run_tests native suite -j "$jobs" "$@" || status=$?
if [ "$(uname -s)" != Darwin ]; then
    if [ "$arm64" = 1 ]; then
        "$repo_root/scripts/test-arm64.sh" "$@" || status=$?
    else
        echo "test: the arm64 build and its tests under emulation left out: this machine is not set up for them; CORIEL_ARM64=1 scripts/test.sh sets it up (arm64 packages beside the machine's own) and runs them" >&2
    fi
    "$repo_root/scripts/test-portable.sh" "$@" || status=$?
fi
exit "$status"
