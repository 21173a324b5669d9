#!/usr/bin/env bash
# The arm64 package, packed from this (cross) build, where Raspberry Pi OS
# users meet it: in a session of a Debian 12 arm64 root
# (scripts/debian-root.sh debian12-arm64), whose programs qemu runs through
# the kernel's binfmt_misc, it is installed with apt-get as a user installs a
# downloaded package, and then:
#   - lilv's lv2ls and lv2info, with no LV2_PATH, find the plug-in and each
#     factory preset where LV2 hosts look;
#   - coriel-render --version names itself and the installed bundle;
#   - the presets it installed are, byte for byte, the native build's (those
#     of the amd64 package);
#   - the package's coriel-render, through the installed VST3 and the
#     installed LV2, renders the sameness corpus's inputs to exactly the bytes
#     the native x86_64 build's coriel-render makes of them through its own
#     bundles (tests/sameness/renders.txt: the same renders the cross build's
#     own test compares);
# and it is purged again, which must leave none of its files. Then the
# aarch64 archive of the same build is installed for every user into the
# session's /usr/local with its install.sh, found by lilv, renders the
# corpus's first render to the native build's bytes through the installed
# coriel-render and VST3, and is uninstalled. The session is
# closed at the end whatever happened; the cached root is never changed.
# Skipped (exit 77) without root rights, without mmdebstrap and bwrap, without arm64 in binfmt_misc
# (scripts/setup.sh --arm64 registers it) or without a route to Debian's
# registry. From CMake (tests/package/CMakeLists.txt): what
# installed-checks.sh reads, CORIEL_BUILD_DIR, CORIEL_NATIVE_BUILD_DIR,
# CORIEL_NATIVE_CORPUS_HOST, CORIEL_NATIVE_RENDER.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root_script=("$(cd "$here/../.." && pwd)/scripts/debian-root.sh" debian12-arm64)
# shellcheck source=installed-checks.sh
source "$here/installed-checks.sh"

# arm64-root-test.sh [--package DEB]: this build's package, or DEB
# (tests/package/break-package.sh makes broken ones).
deb=""
case "${1:-}" in
    --package) deb="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")" ;;
    "")        ;;
    *)         echo "usage: $0 [--package DEB]" >&2; exit 2 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
    echo "arm64-root-test: a root file system needs root rights; skipped"
    exit 77
fi
if ! command -v mmdebstrap >/dev/null || ! command -v bwrap >/dev/null; then
    echo "arm64-root-test: the root is made by mmdebstrap and run by bwrap (scripts/setup.sh --hosts installs them); skipped"
    exit 77
fi
if ! grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null; then
    echo "arm64-root-test: arm64 programs do not run here (no qemu-aarch64 in binfmt_misc: scripts/setup.sh --arm64); skipped"
    exit 77
fi
if ! "${root_script[@]}" reachable; then
    echo "arm64-root-test: Debian's package registry does not answer; skipped"
    exit 77
fi

started=$SECONDS
root="$("${root_script[@]}" prepare)" || { echo "FAIL: no Debian 12 arm64 root could be made"; exit 1; }
echo "arm64-root-test: the root is ready ($((SECONDS - started)) s): $root"

work="$(mktemp -d)"
session="$("${root_script[@]}" open $$ "$work")" || { rm -rf "$work"; echo "FAIL: cannot open a session of the root"; exit 1; }
trap '"${root_script[@]}" close "$session"; rm -rf "$work"' EXIT
in_session=("${root_script[@]}" run "$session")
checks_start ""

[ -n "$deb" ] || deb="$(built_package "$CORIEL_BUILD_DIR")"
[ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no package"; exit 1; }
[ "$(dpkg-deb -f "$deb" Architecture)" = arm64 ] || { echo "FAIL: $deb is for $(dpkg-deb -f "$deb" Architecture), not arm64"; exit 1; }
cp "$deb" "$work/"
package_contents "$deb" >"$work/contents"
# shellcheck disable=SC2016 # the inner shell expands it
check machine "the session runs arm64 programs" sh -c '[ "$("$@" uname -m)" = aarch64 ]' sh "${in_session[@]}"

#==============================================================================
# Installed

check_installing "$work/$(basename "$deb")" "${in_session[@]}"
check lv2 "lv2ls finds the LV2 plug-in in /usr/lib/lv2, and lv2info each factory preset" \
    lv2_finds_the_plugin_and_presets "$work" "${in_session[@]}"
check version "coriel-render --version names itself and the installed bundle" \
    version_names_the_installed_bundle "$work" "${in_session[@]}"

# presets_are_the_native_builds: the installed preset files, of both formats,
# are the native build's (the amd64 package's) byte for byte.
presets_are_the_native_builds() {
    diff -r "$CORIEL_NATIVE_BUILD_DIR/presets/$CORIEL_COMPANY_NAME" "$session/root/usr/share/vst3/presets/$CORIEL_COMPANY_NAME" &&
        diff -r "$CORIEL_NATIVE_BUILD_DIR/lv2-presets/$CORIEL_PRODUCT_NAME Presets.lv2" "$session/root$lv2_presets"
}
check presets "the installed factory presets of both formats are the native build's, byte for byte" presets_are_the_native_builds

# renders_the_native_samples FORMAT PLUGIN: each render of the corpus,
# through PLUGIN in the session and through this machine's build of the same
# format, to the same bytes; the LV2's ports take plain numbers, so it
# renders the renders that set no parameter.
renders_the_native_samples() {
    local format="$1" plugin="$2" native_plugin="$3" name input options compared=0 began=$SECONDS
    mkdir -p "$work/inputs" "$work/$format"
    [ -f "$work/inputs/noise-48000.wav" ] || "$CORIEL_NATIVE_CORPUS_HOST" inputs "$work/inputs" || return 1
    while IFS='|' read -r name input options; do
        [ "$format" = vst3 ] || [[ "$options" != *--set* && "$options" != *--circuit* ]] || continue
        # shellcheck disable=SC2086 # the options are words of their own
        "$CORIEL_NATIVE_RENDER" "$work/inputs/$input" "$work/$format/$name-native.wav" --plugin "$native_plugin" $options >/dev/null &&
            "${in_session[@]}" env HOME="$work" coriel-render "$work/inputs/$input" "$work/$format/$name-arm64.wav" --plugin "$plugin" $options >/dev/null ||
            return 1
        cmp "$work/$format/$name-native.wav" "$work/$format/$name-arm64.wav" || return 1
        echo "note: $name: $(stat -c %s "$work/$format/$name-arm64.wav") bytes, the same"
        compared=$((compared + 1))
    done <"$here/../sameness/renders.txt"
    [ "$compared" -gt 0 ] || { echo "nothing rendered"; return 1; }
    echo "note: $compared renders through the installed $format in $((SECONDS - began)) s"
}
check render-vst3 "the package's coriel-render renders the corpus through the installed VST3 to the native x86_64 build's bytes" \
    renders_the_native_samples vst3 "$bundle" "$CORIEL_NATIVE_BUILD_DIR/Coriel_artefacts/Release/VST3/$CORIEL_PRODUCT_NAME.vst3"
check render-lv2 "the package's coriel-render renders the corpus through the installed LV2 to the native x86_64 build's bytes" \
    renders_the_native_samples lv2 "$lv2_bundle" "$CORIEL_NATIVE_BUILD_DIR/Coriel_artefacts/Release/LV2/$CORIEL_PRODUCT_NAME.lv2"

#==============================================================================
# Removed

check_purging "$work/contents" "$session/root" "${in_session[@]}"

#==============================================================================
# The aarch64 archive of the same build, installed for every user

# archive_installs_and_renders: the archive's install.sh, as root in the
# session, puts the plug-in into /usr/local, where lilv finds it and the
# installed coriel-render hosts it by default and renders the first render of
# the corpus to the native build's bytes; --uninstall leaves no file there.
archive_installs_and_renders() {
    local archive="$work/archive/$CORIEL_PACKAGE_NAME-$CORIEL_VERSION-linux-aarch64.tar.gz" name input options
    bash "$here/../../scripts/archive.sh" "$CORIEL_BUILD_DIR" "$archive" >/dev/null &&
        tar -xzf "$archive" -C "$work/archive" || return 1
    "${in_session[@]}" sh "${archive%.tar.gz}/install.sh" || return 1
    lv2_finds_the_plugin_and_presets "$work" "${in_session[@]}" || return 1
    IFS='|' read -r name input options <"$here/../sameness/renders.txt"
    # shellcheck disable=SC2086 # the options are words of their own
    "${in_session[@]}" env HOME="$work" PATH=/usr/local/bin:/usr/bin:/bin coriel-render "$work/inputs/$input" "$work/archive/$name.wav" $options >/dev/null &&
        cmp "$work/vst3/$name-native.wav" "$work/archive/$name.wav" || return 1
    "${in_session[@]}" sh "${archive%.tar.gz}/install.sh" --uninstall || return 1
    local left
    left="$(cd "$session/root/usr/local" && find . -type f)"
    [ -z "$left" ] || { echo "left in /usr/local: $left"; return 1; }
}
check archive "the aarch64 archive's install.sh installs into /usr/local, where lilv finds the plug-in and its coriel-render renders the native build's bytes, and uninstalls" \
    archive_installs_and_renders
checks_end arm64-root-test "$started"
