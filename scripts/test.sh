#!/usr/bin/env bash
# Builds and runs the whole test suite: the processor in-process, the editor
# under a virtual display, the built bundle loaded through a VST3 host, the
# reliability suites (randomized host stress, real-time safety, threads, the
# fuzz corpora), and on Linux the real hosts: Steinberg's VST3 validator
# (built once into the cache by scripts/build-validator.sh) and Ardour.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh" --hosts
host_checks=()
host_targets=()
if [ "$(uname -s)" = Linux ]; then
    host_checks=(-DCORIEL_VST3_VALIDATOR="$("$repo_root/scripts/build-validator.sh")" -DCORIEL_DAW_TESTS=ON)
    host_targets=(coriel_daw_tests)
fi
configure -DCORIEL_BUILD_TESTS=ON "${host_checks[@]}"
build Coriel_VST3 coriel_tests coriel_editor_tests coriel_host_tests coriel_factory_tests \
    coriel_reliability_tests coriel_bundle_stress_tests coriel_thread_tests \
    coriel_replay_state coriel_replay_parameter_text \
    coriel-render coriel_render_tests "${host_targets[@]}"

cd "$build_dir"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@"
