#!/usr/bin/env bash
# Builds and runs the whole test suite: the processor in-process, the editor
# under a virtual display, the built bundle loaded through a VST3 host, the
# reliability suites (randomized host stress, real-time safety, threads, the
# fuzz corpora), and on Linux the real hosts: Steinberg's VST3 validator
# (built once into the cache by scripts/build-validator.sh) and Ardour.
#
# On macOS the suite runs on the Mac's own display (the editor tests open
# windows on it) and leaves out what exists only on Linux; the configure
# output names each part left out.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

targets=(Coriel_VST3 coriel_tests coriel_editor_tests coriel_host_tests
    coriel_reliability_tests coriel_bundle_stress_tests coriel_thread_tests
    coriel_replay_state coriel_replay_parameter_text coriel_replay_wav
    coriel-render coriel_render_tests)

if [ "$(uname -s)" = Darwin ]; then
    "$repo_root/scripts/setup.sh"
    configure -DCORIEL_BUILD_TESTS=ON
    build "${targets[@]}"
    cd "$build_dir"
    echo "test: no virtual display on macOS: the editor tests open their windows on this Mac's display" >&2
    ctest --output-on-failure -j "$jobs" "$@"
else
    # The real hosts (the validator, built once into the cache, and Ardour)
    # and the raw-factory test, which reads the Linux bundle layout.
    "$repo_root/scripts/setup.sh" --hosts
    configure -DCORIEL_BUILD_TESTS=ON \
        -DCORIEL_VST3_VALIDATOR="$("$repo_root/scripts/build-validator.sh")" -DCORIEL_DAW_TESTS=ON
    build "${targets[@]}" coriel_factory_tests coriel_daw_tests
    cd "$build_dir"
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@"
fi
