#!/usr/bin/env bash
# The archive test must catch what users would meet: each broken copy that
# break-archive.sh makes of this build's archive, handed to archive-test.sh,
# must fail it, and among its failed checks must be the one that names the
# fault. The intact archive passing is Package.Archive. Same environment as
# archive-test.sh.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

# Each fault, and the check of archive-test.sh that must fail on it; every
# check of it is named here at least once.
faults=(
    "missing-preset archive"
    "bashism posix"
    "lv2-elsewhere fresh"
    "lv2-elsewhere lv2-loads"
    "vst3-elsewhere renders"
    "man-elsewhere man"
    "refuses-itself reinstall"
    "no-writable-check unwritable"
    "no-writable-check root-unwritable"
    "overwrites not-ours"
    "uninstall-nothing uninstall"
    "removes-bundles uninstall-keeps"
    "root-in-home root"
)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
archive="$work/$CORIEL_PACKAGE_NAME-$CORIEL_VERSION-linux-$(uname -m).tar.gz"
bash "$here/../../scripts/archive.sh" "$CORIEL_BUILD_DIR" "$archive" >/dev/null || { echo "FAIL: scripts/archive.sh"; exit 1; }

failures=0
tested=""
for fault in "${faults[@]}"; do
    read -r kind expected <<<"$fault"
    broken="$work/$kind.tgz"
    if [[ " $tested " != *" $kind "* ]]; then
        tested="$tested $kind"
        began=$SECONDS
        bash "$here/break-archive.sh" "$archive" "$kind" "$broken" || { echo "FAIL: break-archive.sh $kind"; failures=$((failures + 1)); continue; }
        bash "$here/archive-test.sh" --archive "$broken" --failed "$work/$kind.failed" >"$work/$kind.log" 2>&1
        echo "$kind: the archive test ended with $? and failed: $(paste -sd' ' "$work/$kind.failed") ($((SECONDS - began)) s)"
    fi
    if grep -qxF "$expected" "$work/$kind.failed" 2>/dev/null; then
        echo "ok: $kind is caught by the check '$expected'"
    else
        echo "FAIL: $kind is not caught by the check '$expected'"
        sed 's/^/    /' "$work/$kind.log"
        failures=$((failures + 1))
    fi
done
echo "broken-archives-test: $failures failed"
[ "$failures" -eq 0 ]
