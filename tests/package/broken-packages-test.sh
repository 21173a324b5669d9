#!/usr/bin/env bash
# The package test must catch what users would meet: each broken copy that
# break-package.sh makes of the package built here, handed to package-test.sh,
# must fail it, and at the check that names the fault: the first to fail,
# whose name package-test.sh writes into the file given to --first-failure.
# The intact package passing is Package.InstallCheckRemove. Same environment
# as package-test.sh, and the same skip without root.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=installed-checks.sh
source "$here/installed-checks.sh"

if [ "$(id -u)" -ne 0 ] && ! sudo -n true 2>/dev/null; then
    echo "broken-packages-test: installing a package needs root or sudo without a password; skipped"
    exit 77
fi
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo -n)

# What a broken package left behind on removal (the leftover fault's file),
# removed so that the next run, and the machine, start clean.
clear_leftovers() {
    local place
    is_installed "$CORIEL_PACKAGE_NAME" && return
    for place in "${own_places[@]}"; do
        [ ! -e "$place" ] || ${as_root[@]+"${as_root[@]}"} rm -rf "$place"
    done
}

# Only what the broken packages leave is removed: nothing of the package's
# may be there before.
nothing_of_the_package_is_there "" || { echo "FAIL: the package's places exist before any package is installed; remove them first"; exit 1; }

work="$(mktemp -d)"
trap 'clear_leftovers; rm -rf "$work"' EXIT
deb="$(built_package "$CORIEL_BUILD_DIR")"
[ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no package"; exit 1; }

# Each fault, and the check (its name in package-test.sh) that must fail first on it.
faults=(
    "missing-preset contents"
    "bundle-path contents"
    "dependency depends"
    "leftover leftovers"
)

failures=0
for fault in "${faults[@]}"; do
    read -r kind expected <<<"$fault"
    broken="$work/$kind.deb"
    bash "$here/break-package.sh" "$deb" "$kind" "$broken" >/dev/null || { echo "FAIL: break-package.sh $kind"; failures=$((failures + 1)); continue; }

    began=$SECONDS
    output="$(bash "$here/package-test.sh" --package "$broken" --first-failure "$work/$kind.first" 2>&1)"
    status=$?
    clear_leftovers
    first="$(cat "$work/$kind.first" 2>/dev/null)"
    if [ $status -ne 0 ] && [ $status -ne 77 ] && [ "$first" = "$expected" ]; then
        echo "ok: $kind is caught first by the check '$first' ($((SECONDS - began)) s)"
    else
        echo "FAIL: $kind: the package test ended with $status; the first check to fail was '${first:-none}', not '$expected'"
        printf '%s\n' "$output" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
done

[ "$failures" -eq 0 ]
