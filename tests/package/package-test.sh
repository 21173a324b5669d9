#!/usr/bin/env bash
# The Debian package as a musician meets it, on this machine. Its file list
# and dependencies are inspected; it is installed with apt-get as a user
# installs a downloaded package, and then:
#   - Steinberg's validator passes the bundle where the package put it;
#   - lilv's lv2ls and lv2info, with no LV2_PATH, find the LV2 plug-in and
#     its factory presets where LV2 hosts look;
#   - coriel-render --version names that bundle, and man coriel-render works;
#   - Ardour, with no VST3_PATH, finds the plug-in on the system's VST3 path;
#   - each factory preset of the manual's table loads into the installed
#     bundle and gives exactly what the table states: the render and the state
#     saved from it equal those of a new instance given the table's values,
#     for the presets of each format;
# and it is purged again, which must leave none of its files. The package is
# removed at the end whatever happened. Each check prints "ok:" or "FAIL:"
# with what went wrong; any failure fails the test.
#
#   package-test.sh [--package DEB] [--first-failure FILE]
#
# The package is this build's (installed-checks.sh: built_package), or DEB
# (tests/package/break-package.sh makes broken ones). With --first-failure,
# the first check to fail ends the test and writes its name into FILE.
# Installing needs root (or sudo without a password); without, the test is
# skipped (exit 77), and so it is while the package is installed already.
# From CMake (tests/package/CMakeLists.txt), in the environment: what
# installed-checks.sh reads, CORIEL_BUILD_DIR, CORIEL_BUNDLE_MODULE (the
# module's path inside the bundle), CORIEL_LV2_MODULE (the LV2 module's file
# name), CORIEL_MANUAL, and Ardour's CORIEL_ARDOUR_VST3_SCANNER,
# CORIEL_ARDOUR_LUA, CORIEL_ARDOUR_SCRIPT (tests/hosts/ardour-render.lua) and
# CORIEL_ARDOUR_LIB_DIR.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=installed-checks.sh
source "$here/installed-checks.sh"

deb=""
first_failure=""
while [ $# -gt 0 ]; do
    case "$1" in
        --package)       deb="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
        --first-failure) first_failure="$2"; shift 2 ;;
        *)               echo "usage: $0 [--package DEB] [--first-failure FILE]" >&2; exit 2 ;;
    esac
done

as_root=()
if [ "$(id -u)" -ne 0 ]; then
    if ! sudo -n true 2>/dev/null; then
        echo "package-test: installing a package needs root or sudo without a password; skipped"
        exit 77
    fi
    as_root=(sudo -n)
fi
if is_installed "$CORIEL_PACKAGE_NAME"; then
    echo "package-test: $CORIEL_PACKAGE_NAME is installed on this machine already; this test installs and removes it, so it leaves it alone; skipped"
    exit 77
fi
# What a removal leaves can only be judged where nothing was there before.
if ! nothing_of_the_package_is_there ""; then
    echo "FAIL: the package's places exist before it is installed (left by an earlier install?); remove them first"
    exit 1
fi

work="$(mktemp -d)"
started=$SECONDS
finish() {
    if dpkg-query -W -f='${Status}' "$CORIEL_PACKAGE_NAME" 2>/dev/null | grep -q "installed"; then
        echo "package-test: removing $CORIEL_PACKAGE_NAME, left installed by a check that stopped"
        ${as_root[@]+"${as_root[@]}"} dpkg --purge "$CORIEL_PACKAGE_NAME" >/dev/null
    fi
    rm -rf "$work"
}
trap finish EXIT
checks_start "$first_failure"

#==============================================================================
# The package

if [ -n "$deb" ]; then
    check lintian "lintian reports no error" lintian --fail-on error "$deb"
else
    deb="$(built_package "$CORIEL_BUILD_DIR")"
    [ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no package (lintian errors stop it)"; exit 1; }
    echo "ok: the package is built and lintian reports no error ($((SECONDS - started)) s)"
fi
echo "package-test: $deb"
package_contents "$deb" >"$work/contents"

# The paths a user and a host need, every picture the manual shows, and a
# preset for each row of the manual's table.
expected_files() {
    echo "$bundle/$CORIEL_BUNDLE_MODULE"
    echo "/usr/bin/coriel-render"
    echo "/usr/share/man/man1/coriel-render.1.gz"
    echo "$doc_dir/README.md"
    echo "$doc_dir/docs/manual.md"
    echo "$doc_dir/copyright"
    echo "$doc_dir/changelog.gz"
    sed -n 's/.*](\(manual\/[^)]*\.png\)).*/\1/p' "$CORIEL_MANUAL" | sed "s|^|$doc_dir/docs/|"
    cut -f 1 "$CORIEL_PRESET_TABLE" | sed "s|^\(.*\)$|$preset_dir/\1.vstpreset|"
    printf '%s\n' "$lv2_bundle/$CORIEL_LV2_MODULE" "$lv2_bundle/manifest.ttl" "$lv2_bundle/dsp.ttl" "$lv2_bundle/ui.ttl" "$lv2_presets/manifest.ttl"
    cut -f 1 "$CORIEL_PRESET_TABLE" | sed "s|^\(.*\)$|$lv2_presets/\1.ttl|"
}

# holds_expected_files CONTENTS
holds_expected_files() {
    local path missing=0
    while IFS= read -r path; do
        grep -qxF "$path" "$1" || { echo "missing: $path"; missing=1; }
    done < <(expected_files)
    return $missing
}
check contents "the package holds the VST3 and LV2 bundles, coriel-render with its manual page, the README, the manual with its pictures and a preset of each format for each row of the table" \
    holds_expected_files "$work/contents"

# places_nothing_elsewhere CONTENTS
places_nothing_elsewhere() {
    ! grep -vE "^/usr(/bin|/lib|/lib/vst3|/lib/lv2|/share|/share/man|/share/man/man1|/share/doc|/share/vst3|/share/vst3/presets)?$|^/usr/bin/coriel-render$|^/usr/share/man/man1/coriel-render\.1\.gz$|^$bundle(/|$)|^$lv2_bundle(/|$)|^$lv2_presets(/|$)|^/usr/share/vst3/presets/$CORIEL_COMPANY_NAME(/|$)|^$doc_dir(/|$)" "$1"
}
check places "the package places nothing outside the bundles', the tool's, the presets' and its documentation's places" \
    places_nothing_elsewhere "$work/contents"

# depends_on_every_library_linked DEB UNPACKED: every library the package's
# programs link comes from a package that its Depends field names. The field
# is dpkg-shlibdeps' reading of the binaries; here each library a binary
# names (NEEDED) is found where the dynamic loader finds it, and its owner
# asked of dpkg.
depends_on_every_library_linked() {
    local depends names binary soname library owner wrong=0 unpacked="$2"
    depends="$(dpkg-deb -f "$1" Depends)"
    dpkg-deb -x "$1" "$unpacked" || return 1
    names=" $(echo "$depends" | sed 's/[,|]/\n/g; s/([^)]*)//g; s/:[a-z0-9]*//g' | xargs) "
    [ "$names" != "  " ] || { echo "the package declares no dependencies"; return 1; }
    while IFS= read -r binary; do
        while IFS= read -r soname; do
            library="$(ldd "$binary" | awk -v name="$soname" '$2 == "=>" && $1 == name { print $3 } $2 != "=>" && $1 ~ "/" name "$" { print $1 }')"
            [ -n "$library" ] || { echo "${binary#"$unpacked"}: the loader does not find $soname"; wrong=1; continue; }
            owner="$(dpkg -S "$library" 2>/dev/null || dpkg -S "/usr$library" 2>/dev/null || dpkg -S "${library#/usr}" 2>/dev/null)"
            owner="${owner%%:*}"
            if [ -z "$owner" ]; then
                echo "${binary#"$unpacked"}: no package holds $library"
                wrong=1
            elif [[ "$names" != *" $owner "* ]]; then
                echo "${binary#"$unpacked"}: links $library of $owner, which Depends leaves out"
                wrong=1
            fi
        done < <(objdump -p "$binary" | awk '$1 == "NEEDED" { print $2 }')
    done < <(find "$unpacked" -type f \( -name '*.so' -o -path '*/bin/*' \))
    [ $wrong -eq 0 ] || echo "Depends: $depends"
    return $wrong
}
check depends "Depends names the package of every library the bundle and coriel-render link ($(dpkg-deb -f "$deb" Depends))" \
    depends_on_every_library_linked "$deb" "$work/unpacked"

#==============================================================================
# Installed as a user installs it

check_installing "$deb" ${as_root[@]+"${as_root[@]}"}
check_the_installed_package "$work"

# ardour_finds_the_bundle HOME: Ardour in a home of its own, with no
# VST3_PATH: its scanner learns the plug-in as Ardour has it do for a bundle
# new to it, and the plug-in list Ardour builds by walking its own VST3
# search path must hold it, at the package's place. (Ardour 7.3's interpreter
# now and then dies of a corrupted heap, with or without plug-ins: such a run
# is repeated.)
ardour_finds_the_bundle() {
    local home="$1" listing
    mkdir -p "$home"
    local run=(env -u VST3_PATH HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_CACHE_HOME="$home/.cache"
               LD_LIBRARY_PATH="$CORIEL_ARDOUR_LIB_DIR")
    "${run[@]}" "$CORIEL_ARDOUR_VST3_SCANNER" -f -v "$bundle" || return 1
    local runs
    for runs in 1 2 3; do
        rm -rf "$home/session"
        listing="$("${run[@]}" CORIEL_STAGE=list CORIEL_SESSION="$home/session" "$CORIEL_ARDOUR_LUA" "$CORIEL_ARDOUR_SCRIPT" 2>&1)"
        [[ "$listing" == *$'\nok'* ]] && break
    done
    echo "note: Ardour's plug-in list took $runs interpreter run(s)"
    grep -qxF "vst3	$CORIEL_PRODUCT_NAME	$bundle/$CORIEL_BUNDLE_MODULE" <<<"$listing" || { printf '%s\n' "$listing"; return 1; }
}
check ardour "Ardour finds the plug-in on its own VST3 search path at $bundle" ardour_finds_the_bundle "$work/ardour-home"

# preset_gives_the_table_values WORK PRESET NAME CELL...: the installed
# preset, loaded into the installed VST3, and a new instance of it given the
# table's values as a user types them (CELL: name=value), must render the
# same samples and save the same state. An LV2 preset goes into the VST3 as
# the plug-in's own state, which it holds: the LV2's parameters take plain
# numbers, not the table's units.
preset_gives_the_table_values() {
    local work="$1" preset="$2" settings=() cell
    shift 3
    for cell in "$@"; do
        [ "${cell#*=}" = default ] || settings+=(--set "$cell")
    done
    [ -f "$preset" ] || { echo "no $preset"; return 1; }
    local render=(env HOME="$work" coriel-render --plugin "$bundle" --demo)
    cd "$work" &&
        "${render[@]}" preset.wav --preset "$preset" --save-state preset.vstpreset &&
        "${render[@]}" table.wav ${settings[@]+"${settings[@]}"} --save-state table.vstpreset &&
        cmp preset.wav table.wav && cmp preset.vstpreset table.vstpreset
}
while IFS=$'\t' read -r -a row; do
    check "preset ${row[0]}" "the preset '${row[0]}' renders through the installed bundle with exactly the table's values (${row[*]:1})" \
        preset_gives_the_table_values "$work" "$preset_dir/${row[0]}.vstpreset" "${row[@]}"
    check "lv2-preset ${row[0]}" "the LV2 preset '${row[0]}' holds exactly the table's values" \
        preset_gives_the_table_values "$work" "$lv2_presets/${row[0]}.ttl" "${row[@]}"
done <"$CORIEL_PRESET_TABLE"

#==============================================================================
# Removed

check_purging "$work/contents" "" ${as_root[@]+"${as_root[@]}"}
checks_end package-test "$started"
