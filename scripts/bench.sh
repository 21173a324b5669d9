#!/usr/bin/env bash
# Builds and runs the processing benchmarks (Google Benchmark): the processor
# called in this process, then the built bundle through the framework's VST3
# hosting. Extra arguments go to both, e.g. --benchmark_repetitions=5. To set
# two builds side by side in one session, see scripts/bench-compare.sh.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh"
configure native -DCORIEL_BUILD_BENCHMARKS=ON
build native coriel_bench coriel_bundle_bench
benchmarks="$(build_folder native)/benchmarks"
"$benchmarks/coriel_bench" "$@"
"$benchmarks/coriel_bundle_bench" "$@"
