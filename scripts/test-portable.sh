#!/usr/bin/env bash
# The portable builds (scripts/build-portable.sh) and their tests
# (tests/portable): what their files need of the system, the sameness corpus
# against the native build (the arm64 build's under qemu's user-mode
# emulator), and for x86_64 the same renders and jalv in the Debian 11 root
# and the same renders in the Debian 13 root. Run by scripts/test.sh after
# the native suite, whose build they compare against; extra arguments go to
# ctest. Linux only, as root (the roots). The aarch64 build needs qemu's
# user-mode emulator (scripts/setup.sh --arm64); where it is missing, only
# the x86_64 build runs. CORIEL_SKIP_PORTABLE=1 leaves both out.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

if [ "${CORIEL_SKIP_PORTABLE:-0}" = 1 ]; then
    echo "test-portable: left out (CORIEL_SKIP_PORTABLE=1)" >&2
    exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
    echo "test-portable: left out: the portable builds compile in a Debian 11 root, which only root can make" >&2
    exit 0
fi

architectures=(x86_64)
if command -v qemu-aarch64 >/dev/null; then
    architectures+=(aarch64)
else
    echo "test-portable: the aarch64 build left out: no qemu-aarch64 to run its steps and tests (scripts/setup.sh --arm64)" >&2
fi

status=0
for architecture in "${architectures[@]}"; do
    "$repo_root/scripts/build-portable.sh" "$architecture" >/dev/null || { status=1; continue; }
    # The validator for the tests of the VST3 bundle as a file, and the
    # sameness test's corpus host, the one program built for the tests alone.
    configure "portable-$architecture" -DCORIEL_NATIVE_BUILD_DIR="$(build_folder native)" \
        -DCORIEL_VST3_VALIDATOR="$("$repo_root/scripts/build-validator.sh")"
    build "portable-$architecture" coriel_corpus_host || { status=1; continue; }
    run_tests "portable-$architecture" "portable-$architecture" -j "$jobs" "$@" || status=1
done
exit "$status"
