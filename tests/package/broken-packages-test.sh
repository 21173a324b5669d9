#!/usr/bin/env bash
# The package test must catch what users would meet: each broken copy that
# break-package.sh makes of the package built here, handed to package-test.sh,
# must fail it, and at the check that names the fault (the first to fail; the
# run stops there). The intact package passing is Package.InstallCheckRemove.
# Same environment as package-test.sh, and the same skip without root.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo_root="$(cd "$here/../.." && pwd)"

if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
    echo "broken-packages-test: installing a package needs root or sudo without a password; skipped"
    exit 77
fi

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -n)
# shellcheck source=installed-checks.sh
source "$here/installed-checks.sh"

# What a broken package left behind on removal (the leftover fault's file),
# removed so that the next run, and the machine, start clean.
clear_leftovers() {
    local place
    dpkg-query -W -f='${Status}' "$CORIEL_PACKAGE_NAME" 2>/dev/null | grep -q installed && return
    for place in "${own_places[@]}"; do
        [ ! -e "$place" ] || ${as_root[@]+"${as_root[@]}"} rm -rf "$place"
    done
}

# Only what the broken packages leave is removed: nothing of the package's
# may be there before.
for place in "${own_places[@]}"; do
    [ ! -e "$place" ] || { echo "FAIL: $place exists before any package is installed; remove it first"; exit 1; }
done

work="$(mktemp -d)"
trap 'clear_leftovers; rm -rf "$work"' EXIT
deb="$(built_package)"
[ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no package"; exit 1; }

# Each fault, and the start of the check that must fail first on it.
faults=(
    "missing-preset|the package holds the VST3 and LV2 bundles"
    "bundle-path|the package holds the VST3 and LV2 bundles"
    "dependency|Depends names the package of every library"
    "leftover|removing it leaves none of its files"
)

failures=0
for fault in "${faults[@]}"; do
    kind="${fault%%|*}"
    expected="FAIL: ${fault#*|}"
    broken="$work/$kind.deb"
    bash "$here/break-package.sh" "$deb" "$kind" "$broken" >/dev/null || { echo "FAIL: break-package.sh $kind"; failures=$((failures + 1)); continue; }

    began=$SECONDS
    output="$(CORIEL_PACKAGE_DEB="$broken" CORIEL_PACKAGE_STOP_AT_FAILURE=1 bash "$here/package-test.sh" 2>&1)"
    status=$?
    clear_leftovers
    first_failure="$(printf '%s\n' "$output" | grep -m 1 '^FAIL: ')"
    if [ $status -ne 0 ] && [ $status -ne 77 ] && [[ "$first_failure" == "$expected"* ]]; then
        echo "ok: $kind is caught by: ${first_failure#FAIL: } ($((SECONDS - began)) s)"
    else
        echo "FAIL: $kind: the package test ended with $status; the first check to fail was '${first_failure:-none}', not '${expected#FAIL: }'"
        printf '%s\n' "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
done

[ "$failures" -eq 0 ]
