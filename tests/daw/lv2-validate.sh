#!/usr/bin/env bash
# LV2's schema check (lv2_validate, from Debian's lv2-dev) on the Turtle files
# of the built LV2 bundles: the plug-in's, which the framework's helper
# writes, and its presets'. Every error must be one of those the framework's
# generator is known to make (docs/testing.md names them); any other fails.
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

# Each error is a line "error: WHAT" and the statement it is about, one node
# a line (subject, predicate, object), blank lines between them or not. Those the framework's generator makes:
#   doap:maintainer and doap:release on the plug-in, which is no doap:Project;
#   the editor's ui:noUserResize as extension data, opts:interface as a feature;
#   lv2:portProperty on the on/off parameters, which are properties, not ports;
#   the property that names the framework's single program, undefined and unlabelled.
known='^Subject not in domain <http://usefulinc.com/ns/doap#Project>\|http://usefulinc.com/ns/doap#(maintainer|release)\|'
known+='|^Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>\|http://lv2plug.in/ns/lv2core#extensionData\|http://lv2plug.in/ns/extensions/ui#noUserResize$'
known+='|^Object not in range <http://lv2plug.in/ns/lv2core#Feature>\|http://lv2plug.in/ns/lv2core#optionalFeature\|http://lv2plug.in/ns/ext/options#interface$'
known+='|^Subject not in domain <http://lv2plug.in/ns/lv2core#Port>\|http://lv2plug.in/ns/lv2core#portProperty\|http://lv2plug.in/ns/lv2core#(enumeration|toggled)$'
known+='|^Use of undefined property\|[^|]*:Program\|'
known+='|^Property <[^>]*:Program> has no label\|[^|]*:Program\|'

# One line per error: what, then its statement's predicate and object.
errors=$(awk '/^$/ { next }
              /^error: / { if (what != "") print what "|" p "|" o; what = substr($0, 8); n = 0; p = ""; o = ""; next }
              what != "" && /^ +[^ ]/ { n++; sub(/^ +/, ""); if (n == 2) p = $0; if (n == 3) o = $0; next }
              what != "" && !/^ +/ { print what "|" p "|" o; what = "" }
              END { if (what != "") print what "|" p "|" o }' "$log")
total=$(printf '%s' "$errors" | grep -c . || true)
ours=$(printf '%s' "$errors" | grep -vE "$known" || true)

echo "lv2-validate: $total errors in ${#files[@]} files, all the framework generator's known ones but $(printf '%s' "$ours" | grep -c . || true)"
if [ -n "$ours" ]; then
    echo "lv2-validate: errors that are not the framework generator's known ones:"
    printf '%s\n' "$ours" | sed 's/^/    /'
    exit 1
fi
