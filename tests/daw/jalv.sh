#!/usr/bin/env bash
# jalv, LV2's reference host, on the built LV2 bundle: console jalv on JACK's
# dummy driver instantiates the plug-in with control values from its command
# line, runs it, lists those values back and quits, and the plug-in says
# nothing on the error stream.
# Usage: jalv.sh BUNDLE URI
set -euo pipefail
# JACK keeps its servers' registry in /dev/shm, where a server that died
# leaves it damaged for every later one: as root, the test runs with a
# /dev/shm of its own.
if [ "$(id -u)" -eq 0 ] && [ -z "${CORIEL_OWN_SHM:-}" ]; then
    # shellcheck disable=SC2016 # the inner shell expands them
    exec env CORIEL_OWN_SHM=1 unshare --mount --propagation private \
        sh -c 'mount -t tmpfs tmpfs /dev/shm && exec "$0" "$@"' bash "$0" "$@"
fi
bundle="$1"
uri="$2"
work="$(mktemp -d)"
server="coriel-jalv-$$"
jackd_pid=""
trap '[ -z "$jackd_pid" ] || kill "$jackd_pid" 2>/dev/null; rm -rf "$work"' EXIT

# The bundle alone on the LV2 path (a copy installed elsewhere would be
# loaded first), beside LV2's own specifications.
mkdir "$work/lv2"
ln -s "$bundle" "$work/lv2/plugin.lv2"

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
# Up before jalv starts, or jalv would start a server of its own.
export JACK_NO_START_SERVER=1
started=""
for _ in $(seq 100); do
    JACK_DEFAULT_SERVER="$server" jack_lsp >/dev/null 2>&1 && started=1 && break
    sleep 0.2
done
[ -n "$started" ] || { echo "$(basename "$0"): JACK's dummy server did not start:"; cat "$work/jackd.log"; exit 1; }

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
if grep -q "^TOLV Coriel Stereo:" "$work/out.log"; then
    echo "jalv: the plug-in reported a failure"
    failed=1
fi
[ "$failed" -eq 0 ] && echo "jalv: the plug-in ran with the values given on the command line"
exit "$failed"
