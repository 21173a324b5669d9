#!/usr/bin/env bash
# Regenerates every picture of docs/manual.md: builds the plug-in and
# coriel-render, sweeps each control over its travel (the 245F circuit's with
# everything else at its default, then the original circuit's, then one
# starting setting) and copies each sweep's pictures and report.md into
# docs/manual/<control>/. Run it after
# any change to the sound; `git diff docs/manual` then shows what moved.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh"
configure native
build native Coriel_VST3 coriel-render

build_dir="$(build_folder native)"
render="$build_dir/tools/render/coriel-render"
pictures="$repo_root/docs/manual"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# sweep FOLDER [coriel-render options]
sweep() {
    local folder="$1"
    shift
    "$render" --report "$work/$folder" "$@"
    mkdir -p "$pictures/$folder"
    cp "$work/$folder/phase-difference.png" "$work/$folder/magnitudes.png" "$work/$folder/report.md" "$pictures/$folder/"
}

sweep separation --sweep separation
sweep low --sweep low
sweep high --sweep high
sweep gain --sweep gain
sweep headroom --sweep headroom
sweep mono --sweep mono
sweep width --circuit original --sweep width
sweep range --circuit original --sweep range
# The manual's third starting setting, drawn over Separation: its row of the
# manual's table as the build read it, but for Separation.
bright=()
while IFS=$'\t' read -r -a row; do
    [ "${row[0]}" = "Spread moved up" ] || continue
    for cell in "${row[@]:1}"; do
        case "$cell" in
            Separation=* | *=default) ;;
            *) bright+=(--set "$cell") ;;
        esac
    done
done <"$build_dir/factory-presets.txt"
[ ${#bright[@]} -gt 0 ] || { echo "manual-pictures: the manual's table has no row 'Spread moved up'" >&2; exit 1; }
sweep bright ${bright[@]+"${bright[@]}"} --sweep separation

echo "Manual pictures: $pictures"
