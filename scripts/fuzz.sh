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
targets=(state parameter_text lv2_state vst3_state wav)

for target in "${targets[@]}"; do
    [ -x "$dir/tests/fuzz/coriel_fuzz_$target" ] || { echo "fuzz: $dir/tests/fuzz/coriel_fuzz_$target is missing; build with scripts/sanitize.sh asan" >&2; exit 1; }
done

# One target's run, in a scratch folder of its own; its exit status is the fuzzer's.
fuzz() {
    local target="$1"
    rm -rf "${scratch:?}/$target"
    mkdir -p "$scratch/$target/corpus" "$scratch/$target/artifacts"
    cp "$repo_root/tests/fuzz/corpus/$target/"* "$scratch/$target/corpus/"
    (cd "$scratch/$target" && "$dir/tests/fuzz/coriel_fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$scratch/$target/artifacts/" corpus) >"$scratch/$target/log.txt" 2>&1
}

# Reports one target's run from its log.
report() {
    local target="$1" status="$2" log="$scratch/$1/log.txt" runs
    if [ "$status" -eq 0 ]; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
        echo "fuzz $target: $runs executions in $seconds s, no finding"
        passed=$((passed + 1))
    else
        echo "fuzz $target: FAILED, last lines of $log:"
        tail -n 40 "$log"
        failed=$((failed + 1))
    fi
}

# A fuzzer keeps one core busy: the targets run in rounds of as many as there
# are cores, each for its full time.
failed=0
passed=0
count=${#targets[@]}
for ((first = 0; first < count; first += jobs)); do
    last=$((first + jobs < count ? first + jobs : count))
    pids=()
    for ((i = first; i < last; ++i)); do
        fuzz "${targets[$i]}" &
        pids+=($!)
    done
    for ((i = first; i < last; ++i)); do
        status=0
        wait "${pids[$((i - first))]}" || status=$?
        report "${targets[$i]}" "$status"
    done
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
