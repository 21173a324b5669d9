#!/usr/bin/env bash
# Runs each libFuzzer target for a bounded time on a scratch copy of its
# committed seed corpus (the committed corpus itself never grows by this).
#
#   scripts/fuzz.sh [seconds per target] [build folder with CORIEL_BUILD_FUZZERS=ON]
#
# Defaults: 60 s, build-asan (made by scripts/sanitize.sh asan). A crash, a
# hang (over 10 s on one input), a sanitizer report or a broken property stops
# the run and leaves the input as crash-*/timeout-* in the scratch folder.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# shellcheck source=sanitizer-options.sh
source "$repo_root/scripts/sanitizer-options.sh"

seconds="${1:-60}"
dir="${2:-$(build_folder asan)}"
scratch="$dir/fuzz-work"
failed=0
passed=0

for target in state parameter_text lv2_state wav; do
    fuzzer="$dir/tests/fuzz/coriel_fuzz_$target"
    [ -x "$fuzzer" ] || { echo "fuzz: $fuzzer is missing; build with scripts/sanitize.sh asan" >&2; exit 1; }

    rm -rf "${scratch:?}/$target"
    mkdir -p "$scratch/$target/corpus" "$scratch/$target/artifacts"
    cp "$repo_root/tests/fuzz/corpus/$target/"* "$scratch/$target/corpus/"

    log="$scratch/$target/log.txt"
    if (cd "$scratch/$target" && "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
            -print_final_stats=1 -artifact_prefix="$scratch/$target/artifacts/" corpus) >"$log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
        echo "fuzz $target: $runs executions in $seconds s, no finding"
        passed=$((passed + 1))
    else
        echo "fuzz $target: FAILED, last lines of $log:"
        tail -n 40 "$log"
        failed=$((failed + 1))
    fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
