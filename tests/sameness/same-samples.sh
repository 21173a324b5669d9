#!/usr/bin/env bash
# The same samples from two builds: this machine's, and a cross build run
# under an emulator. Both render one corpus through their own bundle: the
# corpus host's sessions (every block size, rate, automation, bypass,
# changeover and non-finite case it carries) and coriel-render's renders of
# the WAV files below. Every output file must be equal byte for byte, but for
# NaN samples, which must be NaN in both: which NaN an operation makes is the
# processor's choice (x86 sets its sign bit, Arm does not). A difference is
# named with the case and the first sample it is in.
#
# same-samples.sh NATIVE_CORPUS_HOST NATIVE_RENDER CROSS_CORPUS_HOST CROSS_RENDER [EMULATOR...]
set -uo pipefail

native_host="$1"
native_render="$2"
cross_host="$3"
cross_render="$4"
shift 4
emulator=("$@")

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The renders (renders.txt, which the arm64 package's test renders too):
# name|input written by the corpus host|coriel-render options.
renders=()
while IFS= read -r entry; do
    renders+=("$entry")
done <"$(dirname "$0")/renders.txt"

# render_corpus SIDE CORPUS_HOST RENDER [EMULATOR...]: the whole corpus into
# $work/SIDE. The corpus host's sessions run beside the renders (those one
# after another): under emulation each half takes about as long as the other.
render_corpus() {
    local side="$1" host="$2" render="$3" entry name input options sessions status=0
    shift 3
    local run=("$@")
    mkdir -p "$work/$side"
    ${run[@]+"${run[@]}"} "$host" sessions "$work/$side" &
    sessions=$!
    for entry in "${renders[@]}"; do
        IFS='|' read -r name input options <<<"$entry"
        # shellcheck disable=SC2086 # the options are words of their own
        ${run[@]+"${run[@]}"} "$render" "$work/inputs/$input" "$work/$side/render-$name.wav" $options >"$work/$side-$name.log" 2>&1 \
            || { echo "same-samples: the $side render $name failed:" >&2; cat "$work/$side-$name.log" >&2; status=1; }
    done
    wait "$sessions" || { echo "same-samples: the $side corpus host failed" >&2; status=1; }
    return "$status"
}

"$native_host" inputs "$work/inputs" || exit 1
began=$SECONDS
render_corpus native "$native_host" "$native_render" || exit 1
native_seconds=$((SECONDS - began))
began=$SECONDS
render_corpus cross "$cross_host" "$cross_render" ${emulator[@]+"${emulator[@]}"}
echo "same-samples: native corpus in $native_seconds s, emulated in $((SECONDS - began)) s"

# What the corpus holds: the file of each session, as the corpus host lists
# them, and of each render. Each must be there from both builds and be the
# same: an output neither build wrote is a difference, not a skip.
expected=()
while IFS= read -r case_name; do
    expected+=("$case_name")
done < <("$native_host" list)
[ ${#expected[@]} -gt 0 ] || { echo "same-samples: the corpus host lists no session"; exit 1; }
for entry in "${renders[@]}"; do
    expected+=("render-${entry%%|*}.wav")
done

compared=0
differing=0
nan_only=0
for case_name in "${expected[@]}"; do
    native="$work/native/$case_name"
    cross="$work/cross/$case_name"
    if [ ! -e "$native" ]; then
        echo "MISSING  $case_name: the native build wrote no output"
        differing=$((differing + 1))
        continue
    fi
    if [ ! -e "$cross" ]; then
        echo "MISSING  $case_name: the cross build wrote no output"
        differing=$((differing + 1))
        continue
    fi
    compared=$((compared + 1))
    if cmp -s "$native" "$cross"; then
        echo "same     $case_name"
    elif verdict="$("$native_host" compare "$native" "$cross")"; then
        echo "same     $case_name: $verdict"
        nan_only=$((nan_only + 1))
    else
        differing=$((differing + 1))
        echo "DIFFERS  $case_name: $verdict"
    fi
done

echo "same-samples: $compared of ${#expected[@]} outputs compared, $differing differ or are missing ($nan_only equal but for NaN bit patterns)"
[ "$differing" -eq 0 ] && [ "$compared" -eq ${#expected[@]} ]
