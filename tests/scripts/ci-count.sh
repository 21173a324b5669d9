#!/usr/bin/env bash
# CI's counting (.ci/count.sh), played on what it counts in earnest:
#   1. JUnit reports written by ctest itself, for a scratch project with one
#      test of each outcome (passed, failed, timed out, executable missing,
#      fixture failed, skipped, disabled, output that looks like a report);
#      the count must be the table's and agree with ctest's own summary;
#   2. whole stages: exit code, reports and log as .ci/run hands them over,
#      including stages that stop before any test runs.
#
#   tests/scripts/ci-count.sh [cmake] [ctest]
#
# shellcheck disable=SC2016 # the table holds CMake text, never expanded here
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cmake="${1:-cmake}"
ctest="${2:-ctest}"
scratch="$(mktemp -d)"
#trap 'rm -rf "$scratch"' EXIT

# shellcheck source=../../.ci/count.sh
source "$repo_root/.ci/count.sh"

failures=0
check() {
    if [ "$2" = "$3" ]; then
        echo "ok      $1"
    else
        echo "FAILED  $1: $2, not $3"
        failures=$((failures + 1))
    fi
}

# --- 1. ctest's own reports -----------------------------------------------------

# name :: COMMAND of add_test :: test properties (- for none) :: passed, failed or skipped
tests=(
    'passes :: true :: - :: passed'
    'fails :: false :: - :: failed'
    'times out :: sleep 10 :: TIMEOUT 1 :: failed'
    'executable missing :: ${CMAKE_CURRENT_BINARY_DIR}/no-such-program :: - :: failed'
    'fixture fails :: false :: FIXTURES_SETUP broken :: failed'
    'needs the failed fixture :: true :: FIXTURES_REQUIRED broken :: failed'
    'skips itself by exit code :: sh -c "exit 77" :: SKIP_RETURN_CODE 77 :: skipped'
    'skips itself by its output :: sh -c "echo no device" :: SKIP_REGULAR_EXPRESSION "no device" :: skipped'
    'disabled :: false :: DISABLED TRUE :: skipped'
    'prints <testcase> & <skipped> lines :: printf "<testcase name=\"x\" status=\"run\">\n<skipped message=\"SKIP_RETURN_CODE=77\"/>\n" :: - :: passed'
)

project="$scratch/project"
mkdir -p "$project"
{
    echo 'cmake_minimum_required(VERSION 3.22)'
    echo 'project(ci_count NONE)'
    echo 'enable_testing()'
} >"$project/CMakeLists.txt"

want_passed=0
want_failed=0
want_skipped=0
for row in "${tests[@]}"; do
    name="${row%% :: *}"
    rest="${row#* :: }"
    command="${rest%% :: *}"
    rest="${rest#* :: }"
    properties="${rest%% :: *}"
    outcome="${rest##* :: }"
    echo "add_test(NAME \"$name\" COMMAND $command)" >>"$project/CMakeLists.txt"
    [ "$properties" = - ] || echo "set_tests_properties(\"$name\" PROPERTIES $properties)" >>"$project/CMakeLists.txt"
    case "$outcome" in
        passed) want_passed=$((want_passed + 1)) ;;
        failed) want_failed=$((want_failed + 1)) ;;
        skipped) want_skipped=$((want_skipped + 1)) ;;
    esac
done

"$cmake" -S "$project" -B "$project/build" >/dev/null
# ctest fails here by design: half the tests do.
"$ctest" --test-dir "$project/build" --output-junit "$scratch/all.xml" >"$scratch/all.log" 2>&1 || true

check "every outcome, as the table has it" "$(count_junit "$scratch/all.xml")" "$want_passed $want_failed $want_skipped"
summary_failed=$(sed -nE 's/.* tests passed, ([0-9]+) tests? failed out of [0-9]+.*/\1/p' "$scratch/all.log")
check "failures as ctest's own summary counts them" "$(count_junit "$scratch/all.xml" | cut -d' ' -f2)" "$summary_failed"

# Real reports for the stages below: one test passing; one passing and one
# failing; one skipping itself.
"$ctest" --test-dir "$project/build" -R '^passes$' --output-junit "$scratch/pass.xml" >/dev/null 2>&1
"$ctest" --test-dir "$project/build" -R '^(passes|fails)$' --output-junit "$scratch/mixed.xml" >/dev/null 2>&1 || true
"$ctest" --test-dir "$project/build" -R '^skips itself by its output$' --output-junit "$scratch/skip.xml" >/dev/null 2>&1
check "one report, one test passing" "$(count_junit "$scratch/pass.xml")" "1 0 0"
check "one report, one passing and one failing" "$(count_junit "$scratch/mixed.xml")" "1 1 0"
check "one report, one test skipping itself" "$(count_junit "$scratch/skip.xml")" "0 0 1"

# --- 2. whole stages ------------------------------------------------------------

# what :: stage exit code :: its reports (- for none) :: a line of its log (- for none) :: "passed failed skipped" :: count_stage's return
stages=(
    'all tests passed :: 0 :: pass :: - :: 1 0 0 :: 0'
    'a test failed :: 8 :: mixed :: - :: 1 1 0 :: 1'
    'three reports add up :: 8 :: pass mixed skip :: - :: 2 1 1 :: 1'
    'passed, one skipped itself :: 0 :: pass skip :: - :: 1 0 1 :: 0'
    'stopped before any test ran :: 1 :: - :: - :: 0 1 0 :: 1'
    'ran no test, yet exited 0 :: 0 :: - :: - :: 0 1 0 :: 1'
    'every test skipped itself :: 0 :: skip :: - :: 0 1 1 :: 1'
    'tests and fuzzing passed :: 0 :: pass :: fuzz: 3 passed, 0 failed :: 4 0 0 :: 0'
    'tests passed, fuzzing found something :: 1 :: pass :: fuzz: 2 passed, 1 failed :: 3 1 0 :: 1'
    'tests passed, then the stage failed :: 1 :: pass :: fuzz: 3 passed, 0 failed :: 4 1 0 :: 1'
)

for row in "${stages[@]}"; do
    IFS='|' read -r what code reports line want returned <<<"${row// :: /|}"
    folder="$scratch/stage"
    rm -rf "$folder"
    mkdir -p "$folder"
    if [ "$reports" != - ]; then
        for report in $reports; do
            cp "$scratch/$report.xml" "$folder/$report.xml"
        done
    fi
    if [ "$line" = - ]; then : >"$scratch/stage.log"; else echo "$line" >"$scratch/stage.log"; fi

    # Counts add to what earlier stages left.
    passed=10
    failed=2
    skipped=3
    status=0
    count_stage "$code" "$folder" "$scratch/stage.log" || status=$?
    check "$what" "$((passed - 10)) $((failed - 2)) $((skipped - 3)) $status" "$want $returned"
done

echo "${#tests[@]} ctest outcomes, ${#stages[@]} stages, $failures failures"
[ "$failures" -eq 0 ]
