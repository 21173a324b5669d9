#!/bin/sh
# install.sh of the release archive (scripts/archive.sh puts it at the
# archive's top): installs the plug-in from the folder it sits in, for the
# user who runs it, or run as root for every user of the machine:
#
#   what                 for the user                for every user (root)
#   the VST3 bundle      ~/.vst3                     /usr/local/lib/vst3
#   its presets          ~/.vst3/presets             /usr/local/share/vst3/presets
#   the LV2 bundles      ~/.lv2                      /usr/local/lib/lv2
#   coriel-render        ~/.local/bin                /usr/local/bin
#   its manual page      ~/.local/share/man/man1     /usr/local/share/man/man1
#
#   ./install.sh               install, or replace an earlier install of ours
#   ./install.sh --uninstall   remove what it installed
#
# Which files are ours is what this script recorded: a list of every file it
# installed with its SHA-256, kept beside the installed files
# (~/.local/share/tolv-coriel-stereo or /usr/local/share/tolv-coriel-stereo).
# A checksum tells more than a bundle's identity (its URI or class ID) could:
# a file in our place that the list does not hold with the contents it has
# now was put there by someone else (another plug-in of the same name, or a
# user's edit), and is never overwritten or removed; a file added inside one
# of our bundles is not ours either, and stays. A file with exactly the
# contents it would get counts as ours (a copy of this release put there by
# hand).
#
# Every place is checked before anything is touched: on any refusal (a place
# not writable, a file not ours) the script prints one line on stderr, exits
# with 1 and has changed nothing. POSIX sh and coreutils only.
set -eu

product="TOLV Coriel Stereo"
state_name="tolv-coriel-stereo"
here=$(cd "$(dirname "$0")" && pwd)
me="install.sh"

fail() {
    echo "$me: $1" >&2
    exit 1
}

usage() {
    echo "usage: $me [--uninstall]" >&2
    exit 2
}

mode=install
case "$#:${1:-}" in
    0:) ;;
    1:--uninstall) mode=uninstall ;;
    1:-h | 1:--help)
        echo "usage: $me [--uninstall]: installs $product for you (run as root: for every user), or removes it"
        exit 0 ;;
    *) usage ;;
esac

# The places: the archive's folder, where its files go.
if [ "$(id -u)" -eq 0 ]; then
    whom="every user"
    places="vst3=/usr/local/lib/vst3
vst3-presets=/usr/local/share/vst3/presets
lv2=/usr/local/lib/lv2
bin=/usr/local/bin
man=/usr/local/share/man/man1"
    state_dir="/usr/local/share/$state_name"
else
    if [ -z "${HOME:-}" ] || [ ! -d "$HOME" ]; then fail "HOME is not a folder"; fi
    whom="you"
    places="vst3=$HOME/.vst3
vst3-presets=$HOME/.vst3/presets
lv2=$HOME/.lv2
bin=$HOME/.local/bin
man=$HOME/.local/share/man/man1"
    state_dir="$HOME/.local/share/$state_name"
fi
record="$state_dir/installed-files"

# target RELATIVE: where the archive's file RELATIVE (folder/rest) goes.
target() {
    folder=${1%%/*}
    rest=${1#*/}
    place=$(printf '%s\n' "$places" | sed -n "s|^$folder=||p")
    [ -n "$place" ] || fail "the archive holds $1, which has no place"
    printf '%s/%s\n' "$place" "$rest"
}

# place_of PATH: the place PATH lies in (the folder where emptied folders stop being removed).
place_of() {
    printf '%s\n' "$places" | cut -d= -f2- | while IFS= read -r place; do
        case "$1" in "$place"/*) echo "$place" ;; esac
    done | awk '{ print length, $0 }' | sort -rn | head -n 1 | cut -d' ' -f2-
}

checksum() {
    sha256sum "$1" | cut -d' ' -f1
}

# recorded_sum PATH: the checksum the record holds for PATH, if any.
recorded_sum() {
    [ -f "$record" ] || return 0
    awk -v path="$1" 'substr($0, 67) == path { print substr($0, 1, 64) }' "$record"
}

# writable_folder PATH: the folder PATH is (to be) in can be made or written:
# its nearest existing ancestor is a writable folder.
writable_folder() {
    folder=$(dirname "$1")
    while [ ! -e "$folder" ] && [ ! -L "$folder" ]; do
        folder=$(dirname "$folder")
    done
    [ -d "$folder" ] || fail "$folder is in the way: it is not a folder; nothing was changed"
    [ -w "$folder" ] || fail "$folder is not writable; nothing was changed"
}

# is_ours PATH: PATH holds what the record says this script put there.
is_ours() {
    [ -f "$1" ] && [ ! -L "$1" ] || return 1
    recorded=$(recorded_sum "$1")
    [ -n "$recorded" ] && [ "$recorded" = "$(checksum "$1")" ]
}

# remove_emptied PATH: the folders above a removed PATH that are empty now,
# up to its place; says which ones stay because something else is in them.
remove_emptied() {
    place=$(place_of "$1")
    folder=$(dirname "$1")
    while [ "$folder" != "$place" ] && [ "${folder#"$place"/}" != "$folder" ]; do
        rmdir "$folder" 2>/dev/null || break
        folder=$(dirname "$folder")
    done
}

payload="$here/payload.sha256"
[ -f "$payload" ] || fail "$payload is missing: run the install.sh of an unpacked archive"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ "$mode" = install ]; then
    (cd "$here" && sha256sum --check --quiet "$payload" >"$work/check" 2>&1) ||
        fail "the archive is damaged ($(head -n 1 "$work/check")); unpack it again"

    # The files to install, as "SUM TARGET SOURCE" a line (tab-separated).
    while IFS= read -r line; do
        sum=${line%% *}
        relative=${line#*  }
        relative=${relative#./}
        printf '%s\t%s\t%s\n' "$sum" "$(target "$relative")" "$relative"
    done <"$payload" >"$work/plan"

    # Checked, all of them, before anything changes.
    writable_folder "$record"
    [ ! -e "$record" ] || [ -w "$record" ] || fail "$record is not writable; nothing was changed"
    while IFS="$(printf '\t')" read -r sum path _; do
        writable_folder "$path"
        if [ -L "$path" ] || { [ -e "$path" ] && [ ! -f "$path" ]; }; then
            fail "$path is in the way and is not ours; nothing was changed"
        fi
        if [ -f "$path" ] && [ "$(checksum "$path")" != "$sum" ] && ! is_ours "$path"; then
            fail "$path is not ours (another plug-in of the same name?); remove it first; nothing was changed"
        fi
    done <"$work/plan"

    # Installed: each file beside its place under a temporary name, then renamed.
    : >"$work/record"
    while IFS="$(printf '\t')" read -r sum path relative; do
        mkdir -p "$(dirname "$path")"
        cp "$here/$relative" "$path.installing"
        mv -f "$path.installing" "$path"
        printf '%s  %s\n' "$sum" "$path" >>"$work/record"
    done <"$work/plan"

    # What an earlier install of ours left that this one does not hold.
    if [ -f "$record" ]; then
        cut -f 2 "$work/plan" >"$work/paths"
        cut -c 67- "$record" | while IFS= read -r path; do
            grep -qxF "$path" "$work/paths" && continue
            if is_ours "$path"; then
                rm -f "$path"
                remove_emptied "$path"
            fi
        done
    fi
    mkdir -p "$state_dir"
    cp "$work/record" "$record.installing"
    mv -f "$record.installing" "$record"
    echo "$me: installed $product for $whom:"
    printf '%s\n' "$places" | while IFS='=' read -r folder place; do
        [ -d "$here/$folder" ] && echo "  $place"
    done
    echo "$me: remove it with: $here/install.sh --uninstall"
    exit 0
fi

# Uninstall: what the record holds, as long as it is what was installed.
if [ ! -f "$record" ]; then
    echo "$me: $product is not installed for $whom (there is no $record)"
    exit 0
fi
writable_folder "$record"
cut -c 67- "$record" >"$work/paths"
while IFS= read -r path; do
    [ ! -e "$path" ] || writable_folder "$path"
done <"$work/paths"

while IFS= read -r path; do
    if is_ours "$path"; then
        rm -f "$path"
    elif [ -e "$path" ]; then
        echo "$me: kept $path: it was changed since it was installed"
    fi
done <"$work/paths"
# The folders emptied, deepest first; one that still holds something stays, and says what.
while IFS= read -r path; do
    remove_emptied "$path"
done <"$work/paths"
while IFS= read -r path; do
    folder=$(dirname "$path")
    [ -d "$folder" ] && [ "$folder" != "$(place_of "$path")" ] && echo "$folder"
done <"$work/paths" | sort -u >"$work/kept"
while IFS= read -r folder; do
    [ -d "$folder" ] || continue
    # The folder's own names, not a listing to parse: ls only shows them.
    # shellcheck disable=SC2012
    echo "$me: kept $folder: it holds files this script did not install ($(ls -A "$folder" | head -n 3 | paste -sd, -))"
done <"$work/kept"
rm -f "$record"
rmdir "$state_dir" 2>/dev/null || true
echo "$me: removed $product for $whom"
