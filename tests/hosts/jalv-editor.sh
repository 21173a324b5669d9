#!/usr/bin/env bash
# The plug-in's editor as an LV2 UI in one of jalv's hosts (GTK's by
# default, or Qt's): it must open inside jalv's window and show, pixel for
# pixel, the panel the VST3 shows (coriel-render's picture of the VST3's
# editor, made on the same display).
# With a GTK scale (GDK_SCALE, which jalv 1.6.6 does not pass on as
# ui:scaleFactor), the panel is drawn at the desktop's scale, filling jalv's
# scaled window: scaled down it is the VST3's panel, and it is drawn at that
# scale, not the picture enlarged (which differs from it at every edge).
# Needs a display (the tests run on Xvfb) and nothing else on it.
# Usage: jalv-editor.sh LV2_BUNDLE URI PRODUCT_NAME VST3_BUNDLE CORIEL_RENDER [jalv.gtk3|jalv.qt5 [GDK_SCALE]]
set -euo pipefail
# shellcheck source=jack-dummy.sh
source "$(dirname "$0")/jack-dummy.sh"
own_shm "$@"
lv2_bundle="$1"
uri="$2"
product="$3"
vst3_bundle="$4"
render="$5"
jalv_host="${6:-jalv.gtk3}"
scale="${7:-1}"
width=$((740 * scale))
height=$((330 * scale))
work="$(mktemp -d)"
server="coriel-jalv-ui-$$"
pids=()
trap 'kill ${jack_pid:+"$jack_pid"} ${pids[@]+"${pids[@]}"} 2>/dev/null; rm -rf "$work"' EXIT

# The VST3's panel as a host shows it.
HOME="$work" "$render" --demo "$work/demo.wav" --plugin "$vst3_bundle" --report "$work/vst3" >/dev/null
[ -s "$work/vst3/editor.png" ] || { echo "jalv-editor: coriel-render drew no editor"; exit 1; }

mkdir "$work/lv2"
ln -s "$lv2_bundle" "$work/lv2/plugin.lv2"
start_jack_dummy "$server" "$work/jackd.log"

# jalv quits when its standard input ends: held open until the picture is taken.
mkfifo "$work/commands"
GDK_SCALE="$scale" JACK_DEFAULT_SERVER="$server" LV2_PATH="$work/lv2:/usr/lib/lv2" "$jalv_host" -s "$uri" <"$work/commands" >"$work/jalv.log" 2>&1 &
jalv_pid=$!
pids+=("$jalv_pid")
exec 3>"$work/commands"

# The editor's own window, embedded in jalv's: the innermost window of the
# panel's size inside a top-level window of this jalv (jalv's own may have
# that size too, and other programs' editors may be open on the display as
# top-level windows of that size themselves, or closing as this one opens).
jalv_windows() {
    if command -v xdotool >/dev/null; then
        xdotool search --pid "$jalv_pid" 2>/dev/null
    else
        xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }'
    fi
}
embedded_editor() {
    local top
    for top in $(jalv_windows); do
        xwininfo -id "$top" -tree 2>/dev/null | awk -v size=" ${width}x${height}+" '/^ +0x/ && index($0, size) { last = $1 } END { if (last == "") exit 1; print last }' && return 0
    done
    return 1
}
editor=""
for _ in $(seq 100); do
    editor=$(embedded_editor) && break
    sleep 0.2
done
if [ -z "$editor" ]; then
    echo "jalv-editor: no window of the panel's size (${width}x${height}) appeared; jalv said:"
    cat "$work/jalv.log"
    exit 1
fi
# Its first paint may come a while after the window on a loaded machine: up to
# ten looks, a second apart.
differing=""
for _ in $(seq 10); do
    sleep 1
    xwd -silent -id "$editor" 2>/dev/null | /usr/bin/convert xwd:- "$work/lv2-editor.png" 2>/dev/null || continue
    if [ "$scale" = 1 ]; then
        differing=$(/usr/bin/compare -metric AE "$work/lv2-editor.png" "$work/vst3/editor.png" null: 2>&1 || true)
        [ "$differing" = 0 ] && break
    else
        # Scaled down with a box filter, against the panel at 1 (the text's
        # edges differ by the rounding of its anti-aliasing)...
        /usr/bin/convert "$work/lv2-editor.png" -filter box -resize "$width"x"$height" -resize 740x330 "$work/scaled-down.png"
        error=$(/usr/bin/compare -metric RMSE "$work/scaled-down.png" "$work/vst3/editor.png" null: 2>&1 | sed 's/.*(\(.*\))/\1/' || true)
        # ... and against the panel at 1 enlarged as a picture.
        /usr/bin/convert "$work/vst3/editor.png" -scale "$width"x"$height" "$work/enlarged.png"
        unlike=$(/usr/bin/compare -metric AE "$work/lv2-editor.png" "$work/enlarged.png" null: 2>&1 || true)
        differing=$(awk -v e="$error" -v u="$unlike" -v n=$((width * height)) 'BEGIN { print (e < 0.05 && u > n / 50) ? 0 : "some" }')
        echo "jalv-editor: at $scale, scaled down: $error RMS from the VST3's panel; $unlike of $width x $height pixels unlike the panel enlarged"
        [ "$differing" = 0 ] && break
    fi
done
[ "$scale" != 1 ] || echo "jalv-editor: $differing of 740 x 330 pixels differ from the VST3's panel"
exec 3>&-
if grep -q "^$product:" "$work/jalv.log"; then
    echo "jalv-editor: the plug-in reported a failure:"
    cat "$work/jalv.log"
    exit 1
fi
[ "$differing" = 0 ]
