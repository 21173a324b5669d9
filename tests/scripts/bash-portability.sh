#!/usr/bin/env bash
# The scripts must run under the bash 3.2 and the BSD tools that macOS ships.
# Two checks over scripts/, .ci/ and tests/scripts/:
#   1. shellcheck, bash dialect, every finding (or an inline disable that says why);
#   2. a search for what bash 3.2 or a Mac lacks, one rule per line below:
#      pattern (extended regex), a line it must catch, and what it is.
# Comment lines, and this file's own rules, are not searched. Exit 77 (a
# skip) only where shellcheck is not installed on a Mac and the search passed.
#
# shellcheck disable=SC2016 # the rules are patterns and example lines, never expanded
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cd "$repo_root"

files=(scripts/*.sh .ci/run .ci/*.sh tests/scripts/*.sh)
searched=()
for file in "${files[@]}"; do
    [ "$file" = tests/scripts/bash-portability.sh ] || searched+=("$file")
done

rules=(
    '\b(mapfile|readarray)\b :: mapfile -t lines <file :: mapfile/readarray (bash 4)'
    '\b(declare|local|typeset)[[:space:]]+-[a-zA-Z]*A :: declare -A seen=() :: associative arrays (bash 4)'
    '\$\{[#!]?[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?(\^|,) :: echo "${name,,}" :: case conversion ${v,,} ${v^^} (bash 4)'
    '&>> :: run &>> log :: &>> (bash 4)'
    '\|& :: make |& tee log :: |& (bash 4)'
    ';;&|;&[[:space:]]*$ ::     a) echo a ;& :: case fall-through ;& ;;& (bash 4)'
    '\b(coproc|wait[[:space:]]+-n)\b :: wait -n :: coproc, wait -n (bash 4)'
    '\$\{[A-Za-z_][A-Za-z0-9_]*\[-[0-9] :: echo "${parts[-1]}" :: negative array index (bash 4.3)'
    '\$\{[A-Za-z_][A-Za-z0-9_]*:[^}:]*:[[:space:]]*-[0-9] :: echo "${text:0:-1}" :: negative substring length (bash 4.2)'
    '\b(declare|local|typeset)[[:space:]]+-[a-zA-Z]*[gn] :: local -n target=$1 :: declare -g, namerefs (bash 4.2, 4.3)'
    '(\[\[?|\btest)[[:space:]]+-v[[:space:]] :: [[ -v CORIEL_JUCE_DIR ]] :: test -v (bash 4.2)'
    '\$\{[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?@[A-Za-z]\} :: echo "${path@Q}" :: ${v@Q} transformations (bash 4.4)'
    '\b(EPOCHSECONDS|EPOCHREALTIME|BASHPID)\b :: echo "$EPOCHSECONDS" :: EPOCHSECONDS, BASHPID (bash 4, 5)'
    '\{[A-Za-z_][A-Za-z0-9_]*\}[<>] :: exec {fd}>lock :: {fd}> file descriptors (bash 4.1)'
    'shopt[[:space:]]+-s[[:space:]]+(globstar|lastpipe|autocd|direxpand|checkjobs) :: shopt -s globstar :: shopt options of bash 4'
    'printf[[:space:]].*%\([^)]*\)T :: printf "%(%s)T" :: printf time formats (bash 4.2)'
    '\breadlink[[:space:]]+(-[a-zA-Z]+[[:space:]]+)*-[a-zA-Z]*f :: readlink -f "$0" :: readlink -f (GNU)'
    '\bsed[[:space:]]+(-[a-zA-Z]+[[:space:]]+)*-[a-zA-Z]*i :: sed -i s/a/b/ file :: sed -i (GNU and BSD differ)'
    '\bnproc\b[^|]*$ :: jobs=$(nproc) :: nproc without a fallback (GNU)'
    '\bgrep[[:space:]]+(-[a-zA-Z]+[[:space:]]+)*-[a-zA-Z]*P :: grep -oP x :: grep -P (GNU)'
    '\b(stat[[:space:]]+-c|date[[:space:]]+-d|xargs[[:space:]]+-r|timeout[[:space:]]) :: timeout 5 git :: stat -c, date -d, xargs -r, timeout (GNU)'
    '\bsort[[:space:]]+(-[a-zA-Z]+[[:space:]]+)*-[a-zA-Z]*V :: sort -V :: sort -V (GNU)'
)

failed=0

report() {
    echo "FAILED  $1"
    failed=$((failed + 1))
}

for rule in "${rules[@]}"; do
    pattern="${rule%% :: *}"
    what="${rule##* :: }"
    example="${rule#* :: }"
    example="${example%% :: *}"
    # Each pattern must catch its own example, or the rule could never fail.
    grep -qE -- "$pattern" <<<"$example" || report "the rule for $what misses its example: $example"
    while IFS= read -r hit; do
        report "$what: $hit"
    done < <(grep -nHE -- "$pattern" "${searched[@]}" | grep -vE '^[^:]+:[0-9]+:[[:space:]]*#' || true)
done

# Bash before 4.4 counts an empty array as unset: under set -u, "${a[@]}" of
# an array that may be empty ends the script; ${a[@]+"${a[@]}"} is the form.
for file in "${searched[@]}"; do
    while IFS= read -r name; do
        while IFS= read -r hit; do
            report "\"\${${name}[@]}\" of an array that may be empty (bash before 4.4): $file:$hit"
        done < <(grep -nE -- "(^|[^+])\"\\\$\{$name\[[@*]\]\}\"" "$file" | grep -vE '^[0-9]+:[[:space:]]*#' || true)
    done < <(grep -oE '[A-Za-z_][A-Za-z0-9_]*=\(\)' "$file" | sed 's/=()$//' | sort -u)
done

shellcheck_ran=false
if command -v shellcheck >/dev/null 2>&1; then
    if shellcheck --shell=bash --external-sources --source-path=SCRIPTDIR "${files[@]}"; then
        echo "shellcheck: ${#files[@]} files clean"
    else
        report "shellcheck findings above"
    fi
    shellcheck_ran=true
elif [ "$(uname -s)" != Darwin ]; then
    report "shellcheck is missing; scripts/setup.sh installs it"
fi

echo "${#rules[@]} rules and the empty-array check over ${#files[@]} files, $failed failures"
[ "$failed" -eq 0 ] || exit 1
if ! $shellcheck_ran; then
    echo "shellcheck is not installed on this Mac (brew install shellcheck); it is skipped"
    exit 77
fi
