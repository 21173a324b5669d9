# shellcheck shell=bash
# How .ci/run counts a stage's results. Sourced, not run (tests/scripts/ci-count.sh
# plays it on ctest's real reports and on made-up stages).

# count_junit REPORT...: prints "PASSED FAILED SKIPPED" over ctest's JUnit
# reports (ctest --output-junit). A test passes when it ran and passed. It
# fails when it failed, timed out, or was not run for a reason of ctest's own
# (its executable missing, a fixture it needs failed): ctest's summary counts
# those as failures, though its JUnit report files them as skipped. A test
# that skipped itself (SKIP_RETURN_CODE, SKIP_REGULAR_EXPRESSION: a GoogleTest
# GTEST_SKIP) or is disabled is skipped, neither passed nor failed.
#
# awk, not an XML tool: ctest writes every element of the report on a line of
# its own and escapes each '<' in names and output, so a line that starts with
# "<testcase" or "<skipped" is that element and nothing else; for this one
# fixed format an XML package would add a dependency and no certainty.
count_junit() {
    awk '
        function attribute(line, name,    found) {
            if (!match(line, name "=\"[^\"]*\"")) return ""
            found = substr(line, RSTART, RLENGTH)
            return substr(found, length(name) + 3, length(found) - length(name) - 3)
        }
        function settle() {
            if (status == "run") passed++
            else if (status == "disabled" || (status == "notrun" && skipped ~ /^SKIP_/)) skips++
            else if (status != "") failed++
            status = ""
            skipped = ""
        }
        /^[ \t]*<testcase / { settle(); status = attribute($0, "status"); if (status == "") status = "?" }
        /^[ \t]*<skipped / { skipped = attribute($0, "message") }
        END { settle(); print passed + 0, failed + 0, skips + 0 }
    ' "$@"
}

# count_fuzz LOG: prints "PASSED FAILED" from scripts/fuzz.sh's closing line
# ("fuzz: N passed, F failed"), or "0 0" where the log has none.
count_fuzz() {
    local line
    line=$(grep -E '^fuzz: [0-9]+ passed, [0-9]+ failed' "$1" | tail -n 1 || true)
    if [ -n "$line" ]; then
        sed -E 's/^fuzz: ([0-9]+) passed, ([0-9]+) failed.*/\1 \2/' <<<"$line"
    else
        echo "0 0"
    fi
}

# count_stage EXIT_CODE REPORT_FOLDER LOG: adds a stage's results to the
# globals passed, failed and skipped: the JUnit reports in REPORT_FOLDER and
# the fuzz runs in LOG. A stage that failed with no failing test to show for it (it
# stopped before any test ran, or after they all passed), or that ran no test
# at all, counts as one failure. Returns 1 when the stage counted a failure.
count_stage() {
    local code="$1" folder="$2" log="$3" p=0 f=0 s=0 report one_p one_f one_s
    for report in "$folder"/*.xml; do
        [ -e "$report" ] || continue
        read -r one_p one_f one_s <<<"$(count_junit "$report")"
        p=$((p + one_p))
        f=$((f + one_f))
        s=$((s + one_s))
    done
    read -r one_p one_f <<<"$(count_fuzz "$log")"
    p=$((p + one_p))
    f=$((f + one_f))
    if [ "$f" -eq 0 ] && { [ "$code" -ne 0 ] || [ "$p" -eq 0 ]; }; then
        f=1
    fi
    passed=$((passed + p))
    failed=$((failed + f))
    skipped=$((skipped + s))
    [ "$f" -eq 0 ]
}
