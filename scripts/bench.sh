#!/usr/bin/env bash
# Builds and runs the processing benchmark (Google Benchmark). Extra arguments
# go to the benchmark, e.g. --benchmark_repetitions=5.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh"
configure -DCORIEL_BUILD_BENCHMARKS=ON
build coriel_bench
"$build_dir/benchmarks/coriel_bench" "$@"
