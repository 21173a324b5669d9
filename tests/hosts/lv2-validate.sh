#!/usr/bin/env bash
# LV2's schema check (lv2_validate, from Debian's lv2-dev) on the Turtle files
# of the built LV2 bundles: the plug-in's, written from the parameter table at
# build time, and its presets'. Any error fails.
# Usage: lv2-validate.sh BUNDLE...
#
# lv2_validate splits its arguments at spaces, so a path with a space in it
# would be skipped without a word: the files are checked as copies, with no
# space in their names, in a folder of their own, and the count of files read
# must include all of them.
set -euo pipefail
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files=()
for bundle in "$@"; do
    copy="$work/bundle${#files[@]}.lv2"
    mkdir "$copy"
    for file in "$bundle"/*.ttl; do
        name="$(basename "$file")"
        cp "$file" "$copy/${name// /_}"
        files+=("$copy/${name// /_}")
    done
done
[ ${#files[@]} -gt 0 ] || { echo "lv2-validate: no Turtle files in $*"; exit 1; }

# How many files lv2_validate reads of its own: the LV2 specifications.
printf '@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n' >"$work/empty.ttl"
own=$(lv2_validate "$work/empty.ttl" 2>&1 | sed -n 's/^Found [0-9]* errors among \([0-9]*\) files.*/\1/p')
[ -n "$own" ] || { echo "lv2-validate: lv2_validate gave no count of the files it read"; exit 1; }

log="$work/log"
lv2_validate "${files[@]}" >"$log" 2>&1 || true
sed "s|$work/||g" "$log"

read_files=$(sed -n 's/^Found [0-9]* errors among \([0-9]*\) files.*/\1/p' "$log")
if [ "${read_files:-0}" -ne $((own - 1 + ${#files[@]})) ]; then
    echo "lv2-validate: lv2_validate read ${read_files:-no} files, not the ${#files[@]} of the bundles and its own $((own - 1))"
    exit 1
fi

errors=$(grep -c '^error: ' "$log" || true)
echo "lv2-validate: $errors errors in ${#files[@]} files"
[ "$errors" -eq 0 ]
