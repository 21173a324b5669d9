#!/usr/bin/env bash
# One session of MusE, a JACK host, for the MusE tests: MusE opens the song
# FOLDER/song.med on a JACK dummy server of its own, with FOLDER/home as its
# home and FOLDER/lv2 as its LV2 path; once the panel a plug-in in the song
# opens has settled it is pictured into FOLDER/panel.png, then the named
# JACK ports are recorded (jack_rec, 32-bit integer WAV) into
# FOLDER/record.wav for SECONDS while JACK's transport plays the song from
# its start. What MusE, JACK and the recorder said is kept in FOLDER/*.log.
# Needs a display (the tests run on Xvfb) and nothing else on it.
# Usage: muse-session.sh FOLDER SECONDS PANEL_TITLE PORT...
#   PANEL_TITLE: how the title of the panel's window begins.
set -euo pipefail
# shellcheck source=jack-dummy.sh
source "$(dirname "$0")/jack-dummy.sh"
own_shm "$@"
folder="$1"
seconds="$2"
panel_title="$3"
shift 3
ports=("$@")
server="coriel-muse-$$"
pids=()
trap 'kill ${pids[@]+"${pids[@]}"} ${jack_pid:+"$jack_pid"} 2>/dev/null || true' EXIT

# A home of MusE's own: its settings and caches, and Qt's runtime folder.
export HOME="$folder/home" XDG_CONFIG_HOME="$folder/home/.config" XDG_CACHE_HOME="$folder/home/.cache" \
    XDG_RUNTIME_DIR="$folder/home/run" TMPDIR="$folder/home/tmp"
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"

start_jack_dummy "$server" "$folder/jackd.log"
export JACK_DEFAULT_SERVER="$server"

say() { echo "muse-session: $*"; }
windows() { xwininfo -root -tree 2>/dev/null | awk '/^ +0x/'; }
fail() {
    say "$*; the windows on the display:"
    windows
    say "MusE said:"
    grep -v '^QCursor' "$folder/muse.log" || true
    exit 1
}

# Bounded, so that MusE never outlives a test that stopped waiting for it.
LV2_PATH="$folder/lv2" timeout 300 muse -j "$folder/song.med" >"$folder/muse.log" 2>&1 &
pids+=($!)

# The song is loaded once its output ports are there.
wait_for() {
    local _
    for _ in $(seq 150); do
        "$@" && return 0
        kill -0 "${pids[0]}" 2>/dev/null || fail "MusE ended"
        sleep 0.2
    done
    return 1
}
ports_registered() {
    local listed port
    listed=$(jack_lsp 2>/dev/null) || return 1
    for port in "${ports[@]}"; do
        grep -qxF "$port" <<<"$listed" || return 1
    done
}
wait_for ports_registered || fail "MusE registered no ports ${ports[*]} within 30 s"

# The panel: the plug-in's own window, a child of the top-level window
# MusE titles after the track and the plug-in.
panel_window() {
    local top
    top=$(windows | awk -v title="\"$panel_title" 'index($0, title) { print $1; exit }')
    [ -n "$top" ] || return 1
    xwininfo -id "$top" -tree 2>/dev/null | awk '/^ +0x/ { print $1; found = 1; exit } END { exit !found }'
}
panel=""
find_panel() { panel=$(panel_window); }
wait_for find_panel || fail "no window titled '$panel_title...' with a window of the plug-in's in it within 30 s"

# The plug-in paints on its own schedule: pictured until two looks half a
# second apart agree and show more than one colour.
picture() { xwd -silent -id "$panel" 2>/dev/null | convert xwd:- "$1" 2>/dev/null; }
settled=0
picture "$folder/panel.png" || true
for _ in $(seq 20); do
    sleep 0.5
    picture "$folder/panel-next.png" || continue
    if [ "$(compare -metric AE "$folder/panel.png" "$folder/panel-next.png" null: 2>&1 || true)" = 0 ] \
        && [ "$(convert "$folder/panel.png" -format %k info:)" -gt 1 ]; then
        settled=1
        break
    fi
    mv "$folder/panel-next.png" "$folder/panel.png"
done
rm -f "$folder/panel-next.png"
[ "$settled" = 1 ] || fail "the panel did not settle within 10 s"

# The recorder connects itself to the ports; the transport starts once it
# has, so the record begins before the song does.
timeout $((seconds + 60)) jack_rec -f "$folder/record.wav" -d "$seconds" -b 32 -B 1048576 "${ports[@]}" >"$folder/record.log" 2>&1 &
recorder=$!
pids+=("$recorder")
recording() { [ "$(jack_lsp -c 2>/dev/null | grep -c '^ *jackrec:')" -ge "${#ports[@]}" ]; }
wait_for recording || fail "jack_rec did not connect to ${ports[*]} within 30 s"
echo play | timeout 10 jack_transport >"$folder/transport.log" 2>&1 || fail "jack_transport did not start the transport"
# A record that lost blocks (its disk thread fell behind) says so and ends well.
if ! wait "$recorder" || grep -qi overrun "$folder/record.log"; then
    say "jack_rec failed:"
    cat "$folder/record.log"
    exit 1
fi
say "recorded ${ports[*]} for $seconds s"
