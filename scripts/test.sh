#!/usr/bin/env bash
# Builds and runs the whole test suite: the processor in-process, the editor
# under a virtual display, and the built bundle loaded through a VST3 host.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh"
configure -DCORIEL_BUILD_TESTS=ON
build Coriel_VST3 coriel_tests coriel_editor_tests coriel_host_tests coriel_factory_tests

cd "$build_dir"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@"
