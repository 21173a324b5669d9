#!/usr/bin/env bash
# jalv, LV2's reference host, on the built LV2 bundle: console jalv on JACK's
# dummy driver instantiates the plug-in with control values from its command
# line, runs it, lists those values back and quits, and the plug-in says
# nothing on the error stream.
# Usage: jalv.sh BUNDLE URI PRODUCT_NAME (the name the plug-in's error lines begin with)
set -euo pipefail
# shellcheck source=jack-dummy.sh
source "$(dirname "$0")/jack-dummy.sh"
own_shm "$@"
bundle="$1"
uri="$2"
product="$3"
work="$(mktemp -d)"
server="coriel-jalv-$$"
trap '[ -z "$jack_pid" ] || kill "$jack_pid" 2>/dev/null; rm -rf "$work"' EXIT

# The bundle alone on the LV2 path (a copy installed elsewhere would be
# loaded first), beside LV2's own specifications.
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/plugin.lv2"
start_jack_dummy "$server" "$work/jackd.log"

# jalv reads its commands from standard input: the values it holds, then quit.
{ sleep 2; echo controls; sleep 1; echo quit; } |
    JACK_DEFAULT_SERVER="$server" LV2_PATH="$work/lv2:/usr/lib/lv2" \
        timeout 60 jalv -c width=120 -c gain=7 -c headroom=0 "$uri" >"$work/out.log" 2>&1 || {
    echo "jalv: the run failed:"
    cat "$work/out.log"
    exit 1
}
cat "$work/out.log"

failed=0
for expected in "width = 120.000000" "gain = 7.000000" "headroom = 0.000000"; do
    grep -qx "> *$expected\|$expected" "$work/out.log" || { echo "jalv: no line '$expected'"; failed=1; }
done
if grep -q "^$product:" "$work/out.log"; then
    echo "jalv: the plug-in reported a failure"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "jalv: the plug-in ran with the values given on the command line"
exit "$failed"
