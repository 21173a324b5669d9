#!/usr/bin/env bash
# Builds and runs the whole test suite: the processor in-process, the editor
# under a virtual display, the built bundle loaded through a VST3 host, and the
# reliability suites (randomized host stress, real-time safety, threads, the
# fuzz corpora).
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh"
configure -DCORIEL_BUILD_TESTS=ON
build Coriel_VST3 coriel_tests coriel_editor_tests coriel_host_tests coriel_factory_tests \
    coriel_reliability_tests coriel_bundle_stress_tests coriel_thread_tests \
    coriel_replay_state coriel_replay_parameter_text coriel_replay_wav \
    coriel-render coriel_render_tests

cd "$build_dir"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@"
