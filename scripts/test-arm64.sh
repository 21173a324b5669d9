#!/usr/bin/env bash
# The plug-in for 64-bit Arm, built here with Debian's cross compilers and run
# under qemu's user-mode emulator: the bundle, coriel-render and the test
# suites that need no display of their own (the sound, the saved state, the
# bundle through the VST3 layer), then the corpus that must render to the same
# bytes as this machine's build, and the arm64 package installed into a
# Debian 12 arm64 root, rendering the same bytes there
# (tests/package/arm64-root-test.sh). Run by scripts/test.sh after the native
# suite, whose build it compares against; extra arguments go to ctest. Linux only. CORIEL_SKIP_ARM64=1 leaves it out.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

if [ "${CORIEL_SKIP_ARM64:-0}" = 1 ]; then
    echo "test-arm64: left out (CORIEL_SKIP_ARM64=1)" >&2
    exit 0
fi

"$repo_root/scripts/setup.sh" --arm64

# The Debian 12 arm64 root the arm64 package is proven in is made (or found
# made) while the build compiles, as scripts/test.sh makes the Debian 13 one;
# where it cannot be made here, the package test tries again and says why.
root_script=("$repo_root/scripts/debian-root.sh" debian12-arm64)
root_log="$(mktemp)"
making_root=""
if [ "$(id -u)" -eq 0 ] && command -v mmdebstrap >/dev/null && "${root_script[@]}" reachable; then
    "${root_script[@]}" prepare >/dev/null 2>"$root_log" &
    making_root=$!
fi
built=0
configure arm64 -DCORIEL_NATIVE_BUILD_DIR="$(build_folder native)" && build arm64 coriel_all_tests || built=$?
if [ -n "$making_root" ] && ! wait "$making_root"; then
    echo "test-arm64: the Debian 12 arm64 root was not made ahead: $(tail -n 1 "$root_log")" >&2
fi
rm -f "$root_log"
[ "$built" -eq 0 ] || exit "$built"
run_tests arm64 arm64 -j "$jobs" "$@"
