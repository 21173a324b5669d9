#!/usr/bin/env bash
# Runs the benchmarks of two builds side by side in one session, interleaved
# round by round, so both see the same machine load: the in-process benchmark
# (coriel_bench) and the bundle benchmark (coriel_bundle_bench) of the build
# in BEFORE_DIR and of this checkout's build. Prints, per case, the median over
# the rounds of each build's ns per sample and ratio to the framework's 4x
# round trip (each round's ratio is taken within that round's own run).
#   scripts/bench-compare.sh BEFORE_DIR [ROUNDS]
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

before_dir="$1"
rounds="${2:-5}"
after_dir="$(build_folder native)"
results="$(mktemp)"
trap 'rm -f "$results"' EXIT

# The closing table of one benchmark run: "case ns ratio realtime" lines
# after the header, the case name possibly with spaces.
run_one() {
    local label="$1" program="$2"
    "$program" --benchmark_repetitions=3 2>/dev/null |
        awk -v label="$label" '
            /^case +ns per sample/ { table = 1; next }
            table && NF >= 4 {
                name = $1
                for (i = 2; i <= NF - 3; i++) name = name " " $i
                print label "\t" name "\t" $(NF - 2) "\t" $(NF - 1)
            }'
}

for ((round = 1; round <= rounds; round++)); do
    echo "bench-compare: round $round of $rounds" >&2
    for program in benchmarks/coriel_bench benchmarks/coriel_bundle_bench; do
        run_one before "$before_dir/$program" >>"$results"
        run_one after "$after_dir/$program" >>"$results"
    done
done

# Medians per build and case, then one row per case.
sort -t $'\t' -k2,2 -k1,1 "$results" |
    awk -F '\t' '
        function median(list,    n, a, i, j, t) {
            n = split(list, a, " ")
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
            return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        }
        { ns[$1, $2] = ns[$1, $2] " " $3; ratio[$1, $2] = ratio[$1, $2] " " $4; cases[$2] = 1 }
        END {
            printf "| case | before: ns/sample | before: x framework 4x | after: ns/sample | after: x framework 4x | after / before |\n"
            printf "|---|---|---|---|---|---|\n"
            for (c in cases) {
                b = ("before", c) in ns ? median(ns["before", c]) : 0
                a = ("after", c) in ns ? median(ns["after", c]) : 0
                printf "| %s | %s | %s | %s | %s | %s |\n", c,
                    b ? sprintf("%.1f", b) : "-", b ? sprintf("%.3f", median(ratio["before", c])) : "-",
                    a ? sprintf("%.1f", a) : "-", a ? sprintf("%.3f", median(ratio["after", c])) : "-",
                    a && b ? sprintf("%.2f", a / b) : "-"
            }
        }' | { read -r header; read -r rule; echo "$header"; echo "$rule"; sort; }
