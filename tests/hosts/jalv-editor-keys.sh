#!/usr/bin/env bash
# A key the panel does not use reaches jalv's GTK host after a click in the
# panel: with real X input (xdotool through the XTEST extension, after the
# window manager made jalv's window the active one), a click on a knob, then
# Ctrl+Q, jalv's own accelerator for quitting, which must end jalv.
# Needs a display (the tests run on Xvfb), a window manager to start there
# (openbox), and xdotool.
# Usage: jalv-editor-keys.sh LV2_BUNDLE URI
set -euo pipefail
# shellcheck source=jack-dummy.sh
source "$(dirname "$0")/jack-dummy.sh"
own_shm "$@"
lv2_bundle="$1"
uri="$2"
work="$(mktemp -d)"
server="coriel-jalv-keys-$$"
pids=()
trap 'kill ${jack_pid:+"$jack_pid"} ${pids[@]+"${pids[@]}"} 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"

# Focus and activation are the window manager's.
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)

mkdir "$work/lv2"
ln -s "$lv2_bundle" "$work/lv2/plugin.lv2"
start_jack_dummy "$server" "$work/jackd.log"

mkfifo "$work/commands"
JACK_DEFAULT_SERVER="$server" LV2_PATH="$work/lv2:/usr/lib/lv2" jalv.gtk3 "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
jalv=$!
pids+=("$jalv")
exec 3>"$work/commands"

top=""
for _ in $(seq 100); do
    top=$(xdotool search --pid "$jalv" --onlyvisible 2>/dev/null | head -n 1) && [ -n "$top" ] && break
    sleep 0.2
done
editor=""
for _ in $(seq 50); do
    editor=$(xwininfo -id "${top:-0}" -tree 2>/dev/null | awk '/^ +0x/ && / 740x330\+/ { print $1; exit }') && [ -n "$editor" ] && break
    sleep 0.2
done
if [ -z "$editor" ]; then
    echo "jalv-editor-keys: jalv showed no panel; it said:"
    cat "$work/jalv.log"
    exit 1
fi
sleep 1 # its first paint

# The gain knob's body, in the panel's own pixels.
xdotool windowactivate --sync "$top"
eval "$(xdotool getwindowgeometry --shell "$editor")"
xdotool mousemove --sync $((X + 106)) $((Y + 194)) click 1
sleep 0.5
xdotool key ctrl+q

for _ in $(seq 50); do
    kill -0 "$jalv" 2>/dev/null || { echo "jalv-editor-keys: after a click on a knob, Ctrl+Q reached jalv, which quit"; exit 0; }
    sleep 0.1
done
echo "jalv-editor-keys: after a click on a knob, Ctrl+Q did not reach jalv: the panel kept it"
exit 1
