#!/usr/bin/env bash
# Makes a deliberately broken copy of a release archive, to show that the
# archive test (archive-test.sh) catches what users would meet. All but the
# first break the archive's install.sh:
#   missing-preset     the first LV2 factory preset left out of the archive
#   bashism            a test only bash understands, where /bin/sh may be dash
#   lv2-elsewhere      the LV2 bundles into ~/.lv2/plugins, where no host looks
#   vst3-elsewhere     the VST3 bundle into ~/.vst, where no host looks
#   man-elsewhere      the manual page beside man1, where man does not look
#   refuses-itself     an earlier install of its own counted as not its own
#   no-writable-check  nothing checked for being writable before installing
#   overwrites         a file that is not its own overwritten
#   uninstall-nothing  --uninstall removes nothing
#   removes-bundles    --uninstall removes its bundles' folders whole, a user's file with them
#   root-in-home       as root, it installs into root's home, not for every user
# Usage: break-archive.sh ARCHIVE KIND BROKEN
# broken-archives-test.sh (Package.ArchiveCatchesEachBrokenInstall) hands
# each kind to the archive test: archive-test.sh --archive BROKEN.
# shellcheck disable=SC2016 # the edits are sed scripts on install.sh's own text, never expanded here
set -euo pipefail
archive="$1" kind="$2" broken="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tar -xzf "$archive" -C "$work"
top="$(cd "$work" && ls)"
install_sh="$work/$top/install.sh"

# edit SED_SCRIPT: the change to install.sh, which must change it.
edit() {
    sed "$1" "$install_sh" >"$work/edited"
    ! cmp -s "$work/edited" "$install_sh" || { echo "break-archive: $kind changed nothing in install.sh" >&2; exit 1; }
    cat "$work/edited" >"$install_sh"
}

case "$kind" in
    missing-preset)
        for preset in "$work/$top"/lv2/*Presets.lv2/*.ttl; do
            [ "$(basename "$preset")" = manifest.ttl ] || break
        done
        preset="${preset#"$work/$top/"}"
        rm "$work/$top/$preset"
        grep -vF "./$preset" "$work/$top/payload.sha256" >"$work/payload" || true
        mv "$work/payload" "$work/$top/payload.sha256" ;;
    bashism)           edit 's|^mode=install$|[[ -n "$HOME" ]] \&\& mode=install|' ;;
    lv2-elsewhere)     edit 's|^lv2=$HOME/.lv2$|lv2=$HOME/.lv2/plugins|' ;;
    vst3-elsewhere)    edit 's|places="vst3=$HOME/.vst3$|places="vst3=$HOME/.vst|' ;;
    man-elsewhere)     edit 's|^man=$HOME/.local/share/man/man1"$|man=$HOME/.local/share/man"|' ;;
    refuses-itself)    edit 's|\[ "$(checksum "$path")" != "$sum" \] \&\& ! is_ours "$path"|true|' ;;
    no-writable-check) edit 's#\[ -w "$folder" \] ||#true ||#' ;;
    overwrites)        edit 's|fail "$path is not ours (another|: "$path is not ours (another|' ;;
    uninstall-nothing) edit '/^while IFS= read -r path; do$/,/^done <"$work\/paths"$/ s|^        rm -f "$path"$|        :|' ;;
    removes-bundles)   edit 's|^rm -f "$record"$|cut -c 67- "$record" \| while IFS= read -r path; do rm -rf "$(dirname "$path")"; done; rm -f "$record"|' ;;
    root-in-home)      edit 's|^if \[ "$(id -u)" -eq 0 \]; then$|if [ "$(id -u)" -eq 99999 ]; then|' ;;
    *)
        echo "break-archive: no way to break an archive called '$kind'" >&2
        exit 2 ;;
esac
LC_ALL=C tar --create --sort=name --owner=0 --group=0 --numeric-owner -C "$work" "$top" | gzip -1n >"$broken"
