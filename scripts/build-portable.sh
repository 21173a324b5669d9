#!/usr/bin/env bash
# The portable Linux build of one architecture: what a release archive ships,
# for any Linux system with glibc 2.31 or later. Compiled against a Debian 11
# root (made once into the cache folder: scripts/debian-root.sh debian11) by that
# root's GCC 10, with this machine's CMake (the configure preset
# portable-ARCH, cmake/toolchains/debian11.cmake); what each file still needs
# of the system is in docs/building.md. It builds only what ships, never the
# test suites; its own tests (tests/portable) compare it with the native build.
#
#   scripts/build-portable.sh x86_64|aarch64
#
# Prints the build folder, FOLDER, on standard output (nothing else; progress
# goes to standard error), once everything below is built in it:
#   FOLDER/Coriel_artefacts/Release/VST3/TOLV Coriel Stereo.vst3   the VST3 bundle
#   FOLDER/Coriel_artefacts/Release/LV2/TOLV Coriel Stereo.lv2     the LV2 bundle
#   FOLDER/presets/TOLV Audio Lab/TOLV Coriel Stereo/              the VST3 factory presets (.vstpreset)
#   FOLDER/lv2-presets/TOLV Coriel Stereo Presets.lv2              the LV2 factory presets, a bundle
#   FOLDER/tools/render/coriel-render                              coriel-render
#   FOLDER/package-files/coriel-render.1.gz                        its manual page
# Needs root (the root is made by mmdebstrap; the compilers run in it under
# bubblewrap) and scripts/setup.sh --hosts (mmdebstrap, bwrap); aarch64 also
# scripts/setup.sh --arm64 (qemu's user-mode emulator runs the build's own
# steps). The native build's folder is named to the tests (CORIEL_NATIVE_BUILD_DIR),
# which need it built; this script does not.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

case "${1:-}" in
    x86_64 | aarch64) preset="portable-$1" ;;
    *) echo "usage: $0 x86_64|aarch64" >&2; exit 2 ;;
esac

"$repo_root/scripts/debian-root.sh" debian11 prepare >/dev/null
configure "$preset" -DCORIEL_NATIVE_BUILD_DIR="$(build_folder native)" >&2
# The VST3 and the LV2 come with the presets, written by coriel-render hosting them.
build "$preset" coriel_presets coriel_man_page >&2
build_folder "$preset"
