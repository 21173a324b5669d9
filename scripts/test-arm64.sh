#!/usr/bin/env bash
# The plug-in for 64-bit Arm, built here with Debian's cross compilers and run
# under qemu's user-mode emulator: the bundle, coriel-render and the test
# suites that need no display of their own (the sound, the saved state, the
# bundle through the VST3 layer), then the corpus that must render to the same
# bytes as this machine's build. Run by scripts/test.sh after the native
# suite, whose build it compares against; extra arguments go to ctest. Linux only. CORIEL_SKIP_ARM64=1 leaves it out.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

if [ "${CORIEL_SKIP_ARM64:-0}" = 1 ]; then
    echo "test-arm64: left out (CORIEL_SKIP_ARM64=1)" >&2
    exit 0
fi

"$repo_root/scripts/setup.sh" --arm64

configure arm64 -DCORIEL_NATIVE_BUILD_DIR="$(build_folder native)"
build arm64 coriel_all_tests
run_tests arm64 arm64 -j "$jobs" "$@"
