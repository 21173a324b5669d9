#!/usr/bin/env bash
# Makes damaged copies of a preset (cut short, bits flipped, a size or
# length field rewritten, junk written over a stretch or appended), loads
# each into a plug-in through coriel-render, and prints how the runs ended:
#
#   crashed          ended by a signal
#   hung             still running at the time limit
#   refused          exit 1 with one line on stderr naming the file and no output left
#   refused, untidy  exit 1, but more than one line, the file not named, or output left
#   loaded           exit 0, rendering other settings than a new instance's
#   not applied      exit 0, rendering exactly what a new instance renders:
#                    the preset silently ignored (the preset itself must not
#                    hold the defaults, which the script checks)
#   other exit       any other exit code
#
# with the longest time and the largest memory a run of each kind took. The
# preset may be of either format, and the plug-in of either. The damage is
# drawn from a seed, so the same arguments make the same copies.
#
#   tests/render/damage-presets.sh [--count N] [--seed S] [--time-limit SECONDS] [--list] RENDER PLUGIN PRESET
#
# RENDER is coriel-render, PLUGIN the bundle it hosts (.vst3 or .lv2),
# PRESET a .vstpreset or an LV2 preset (.ttl) of settings other than the
# defaults. --list prints each copy's damage and outcome as well.
set -euo pipefail

count=200
seed=1
time_limit=30
list=false

while [ $# -gt 0 ]; do
    case "$1" in
        --count) count="$2"; shift 2 ;;
        --seed) seed="$2"; shift 2 ;;
        --time-limit) time_limit="$2"; shift 2 ;;
        --list) list=true; shift ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done

if [ $# -ne 3 ]; then
    echo "usage: $0 [--count N] [--seed S] [--time-limit SECONDS] [--list] RENDER PLUGIN PRESET" >&2
    exit 2
fi

render="$1"
plugin="$2"
preset="$3"
extension="${preset##*.}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
RANDOM="$seed"

# drawn: a number from 0 to $1 - 1, from the seeded generator. Set, not
# printed: a subshell (a command substitution, a pipeline) reseeds it.
draw() {
    drawn=$(((RANDOM * 32768 + RANDOM) % $1))
}

size_of() {
    wc -c <"$1" | tr -d ' '
}

# put_bytes FILE OFFSET VALUE WIDTH: VALUE (any 64-bit integer) written at
# OFFSET as WIDTH little-endian bytes.
put_bytes() {
    local file="$1" offset="$2" value="$3" width="$4" bytes="" b
    for ((b = 0; b < width; b++)); do
        bytes+="\\$(printf '%03o' $(((value >> (8 * b)) & 255)))"
    done
    # shellcheck disable=SC2059 # the octal escapes are the format
    printf "$bytes" | dd of="$file" bs=1 seek="$offset" conv=notrunc status=none
}

# get_bytes FILE OFFSET WIDTH: the little-endian integer at OFFSET (4 or 8 bytes).
get_bytes() {
    od -An -t "d$3" -j "$2" -N "$3" "$1" | tr -d ' '
}

# junk_bytes N FILE: N bytes from the seeded generator into FILE.
junk_bytes() {
    local n="$1" bytes="" i byte
    for ((i = 0; i < n; i++)); do
        byte=$((RANDOM & 255)) # here, outside the substitution's subshell
        bytes+="\\$(printf '%03o' "$byte")"
    done
    # shellcheck disable=SC2059 # the octal escapes are the format
    printf "$bytes" >"$2"
}

# forged: a value for a size or length field, of the usual forgeries.
forged_value() {
    local original="$1" file_size="$2"
    local values=(0 -1 -5 1 "$((original + 1))" "$((original - 1))" "$((original * 2))" "$file_size" "$((file_size + 1))"
        999999999 2147483647 2147483648 4294967295 4294967296 9223372036854775807 -9223372036854775808)
    draw ${#values[@]}
    forged="${values[drawn]}"
}

# The size and offset fields of a .vstpreset: the chunk list's offset, its
# count, each entry's offset and size, and the framework's text length at
# the head of each chunk. "OFFSET WIDTH" a line.
vst3_size_fields() {
    local file="$1" list entries e entry
    list="$(get_bytes "$file" 40 8)"
    echo "40 8"
    echo "$((list + 4)) 4"
    entries="$(get_bytes "$file" $((list + 4)) 4)"
    for ((e = 0; e < entries && e < 8; e++)); do
        entry=$((list + 8 + 20 * e))
        echo "$((entry + 4)) 8"
        echo "$((entry + 12)) 8"
        echo "$(($(get_bytes "$file" $((entry + 4)) 8) + 4)) 4"
    done
}

# The LV2 state text's byte count: where its digits start and how many there are.
lv2_count_field() {
    local file="$1" start digits
    start="$(grep -abo 'StateString> "[0-9]*\.' "$file" | head -n 1 | cut -d: -f1)"
    start=$((start + ${#STATE_KEY_PREFIX}))
    digits="$(grep -ao 'StateString> "[0-9]*\.' "$file" | head -n 1 | sed 's/[^0-9]//g')"
    echo "$start ${#digits} $digits"
}
STATE_KEY_PREFIX='StateString> "'

# damage N FILE: writes the Nth damaged copy to FILE, and what was done to
# it into `what`.
damage() {
    local out="$2" size at length value fields field
    cp "$preset" "$out"
    size="$(size_of "$preset")"
    case $(($1 % 5)) in
        0)
            draw "$size"
            head -c "$drawn" "$preset" >"$out"
            what="cut to $drawn of $size bytes"
            ;;
        1)
            draw "$size"
            at="$drawn"
            draw 8
            value=$((1 << drawn))
            put_bytes "$out" "$at" $(($(od -An -t u1 -j "$at" -N 1 "$preset" | tr -d ' ') ^ value)) 1
            what="byte $at xor $value (a bit flipped)"
            ;;
        2)
            if [ "$extension" = vstpreset ]; then
                fields=()
                while read -r field; do fields+=("$field"); done < <(vst3_size_fields "$preset")
                draw ${#fields[@]}
                field="${fields[drawn]}"
                at="${field% *}"
                length="${field#* }"
                forged_value "$(get_bytes "$preset" "$at" "$length")" "$size"
                put_bytes "$out" "$at" "$forged" "$length"
                what="the $length-byte field at $at set to $forged"
            else
                read -r at length field < <(lv2_count_field "$preset")
                forged_value "$field" "$size"
                { head -c "$at" "$preset"; printf '%s' "$forged"; tail -c +$((at + length + 1)) "$preset"; } >"$out"
                what="the state text's byte count $field set to $forged"
            fi
            ;;
        3)
            draw "$size"
            at="$drawn"
            draw 64
            length=$((1 + drawn))
            junk_bytes "$length" "$work/junk"
            dd if="$work/junk" of="$out" bs=1 seek="$at" conv=notrunc status=none
            what="$length bytes of junk at $at"
            ;;
        4)
            draw 256
            length=$((1 + drawn))
            junk_bytes "$length" "$work/junk"
            cat "$work/junk" >>"$out"
            what="$length bytes of junk appended"
            ;;
    esac
}

# run_render OUT PRESET_OR_EMPTY: the render's exit code; its stderr in
# $work/stderr, its time in seconds and largest memory in kB in $work/usage.
run_render() {
    local preset_args=()
    [ -n "$2" ] && preset_args=(--preset "$2")
    local status=0
    /usr/bin/time -o "$work/usage" -f '%e %M' timeout -k 5 "$time_limit" \
        "$render" --demo "$1" --plugin "$plugin" ${preset_args[@]+"${preset_args[@]}"} >/dev/null 2>"$work/stderr" || status=$?
    # GNU time writes a line of its own above the figure for a command that a signal ended.
    tail -n 1 "$work/usage" >"$work/usage.last"
    mv "$work/usage.last" "$work/usage"
    return "$status"
}

run_render "$work/defaults.wav" "" || { echo "the render of the defaults failed:" >&2; cat "$work/stderr" >&2; exit 1; }
run_render "$work/intact.wav" "$preset" || { echo "the intact preset does not render:" >&2; cat "$work/stderr" >&2; exit 1; }
if cmp -s "$work/defaults.wav" "$work/intact.wav"; then
    echo "$preset renders as the defaults do: a preset ignored could not be told from one applied" >&2
    exit 1
fi

kinds=(crashed hung refused "refused, untidy" loaded "not applied" "other exit")
tallies=(0 0 0 0 0 0 0)
largest=(0 0 0 0 0 0 0)
longest=(0 0 0 0 0 0 0) # in hundredths of a second

for ((n = 0; n < count; n++)); do
    damaged="$work/damaged-$n.$extension"
    damage "$n" "$damaged"
    rm -f "$work/out.wav"
    status=0
    run_render "$work/out.wav" "$damaged" || status=$?

    if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
        kind=1
    elif [ "$status" -gt 128 ]; then
        kind=0
    elif [ "$status" -eq 1 ]; then
        if [ "$(wc -l <"$work/stderr")" -eq 1 ] && grep -qF "$damaged" "$work/stderr" && [ ! -e "$work/out.wav" ]; then
            kind=2
        else
            kind=3
        fi
    elif [ "$status" -eq 0 ]; then
        if cmp -s "$work/defaults.wav" "$work/out.wav"; then kind=5; else kind=4; fi
    else
        kind=6
    fi

    tallies[kind]=$((tallies[kind] + 1))
    read -r seconds rss <"$work/usage"
    hundredths=$((10#${seconds%.*} * 100 + 10#${seconds#*.}))
    [ "$rss" -gt "${largest[kind]}" ] && largest[kind]="$rss"
    [ "$hundredths" -gt "${longest[kind]}" ] && longest[kind]="$hundredths"
    if $list; then
        printf '%4d  %-16s %6s s %8d kB  %s\n' "$n" "${kinds[kind]}" "$seconds" "$rss" "$what"
        # The first three lines, without a pipe that pipefail would count when head leaves early.
        sed -n '1,3s/^/                                  /p' "$work/stderr"
    fi
    rm -f "$damaged"
done

printf '\n%s: %d damaged copies of %s (seed %s)\n\n' "$(basename "$plugin")" "$count" "$(basename "$preset")" "$seed"
printf '| outcome | copies | longest | largest memory |\n|---|---:|---:|---:|\n'
for ((k = 0; k < ${#kinds[@]}; k++)); do
    if [ "${tallies[k]}" -gt 0 ]; then
        printf '| %s | %d | %d.%02d s | %d MB |\n' "${kinds[k]}" "${tallies[k]}" $((longest[k] / 100)) $((longest[k] % 100)) $((largest[k] / 1024))
    else
        printf '| %s | 0 | - | - |\n' "${kinds[k]}"
    fi
done
