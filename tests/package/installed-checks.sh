# shellcheck shell=bash disable=SC2154,SC2034 # set by the sourcing script, and set here for it
# Checks of the package once installed, shared by the test on this machine
# (package-test.sh) and the one in a Debian 13 root (debian13-test.sh).
# Sourced, not run. The sourcing script sets:
#   on_system     an array put in front of a command to run it on the system
#                 the package is installed on (empty: this machine);
#   system_root   where that system's / is, seen from here ("" here);
#   work          a folder for the checks' files, at the same path for both;
# and repo_root, and the environment gives CORIEL_BUILD_DIR, CORIEL_PRODUCT_NAME, CORIEL_COMPANY_NAME,
# CORIEL_PACKAGE_NAME, CORIEL_VERSION, CORIEL_LV2_URI, CORIEL_PRESET_TABLE.

failures=0

# The package of this build: the one Package.Pack made before the tests that
# need it (scripts/package.sh --built, lintian included, which leaves exactly
# one .deb in the build's package folder), or, run by hand, made here.
built_package() {
    local packed=("$CORIEL_BUILD_DIR"/package/*.deb)
    if [ "${CORIEL_PACKAGE_PACKED:-0}" = 1 ] && [ ${#packed[@]} -eq 1 ] && [ -f "${packed[0]}" ]; then
        echo "${packed[0]}"
    else
        CORIEL_BUILD_DIR="$CORIEL_BUILD_DIR" "$repo_root/scripts/package.sh" --built | tail -n 1
    fi
}

# check DESCRIPTION COMMAND...: runs the check; its output is shown on
# failure. With CORIEL_PACKAGE_STOP_AT_FAILURE=1 the first failure ends the
# script (broken-packages-test.sh asks which check fails first).
check() {
    local what="$1" output
    shift
    if output="$("$@" 2>&1)"; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        printf '%s\n' "$output" | sed 's/^/    /'
        failures=$((failures + 1))
        [ "${CORIEL_PACKAGE_STOP_AT_FAILURE:-0}" != 1 ] || exit 1
    fi
}

bundle="/usr/lib/vst3/$CORIEL_PRODUCT_NAME.vst3"
preset_dir="/usr/share/vst3/presets/$CORIEL_COMPANY_NAME/$CORIEL_PRODUCT_NAME"
doc_dir="/usr/share/doc/$CORIEL_PACKAGE_NAME"
lv2_bundle="/usr/lib/lv2/$CORIEL_PRODUCT_NAME.lv2"
lv2_presets="/usr/lib/lv2/$CORIEL_PRODUCT_NAME Presets.lv2"
# Everything of the package's own that a removal must take away.
own_places=("$bundle" "/usr/share/vst3/presets/$CORIEL_COMPANY_NAME" "$doc_dir" "$lv2_bundle" "$lv2_presets")

# lilv, as LV2 hosts use it, with no LV2_PATH and a home of its own: it
# reads the system's LV2 folders, where it must find the plug-in and, from
# the preset bundle beside it, each factory preset by its label.
lv2_finds_the_plugin_and_presets() {
    local found info name missing=0
    found="$("${on_system[@]}" env -u LV2_PATH HOME="$work" lv2ls)" || return 1
    printf '%s\n' "$found" | grep -qxF "$CORIEL_LV2_URI" || { echo "lv2ls lists:"; printf '%s\n' "$found"; return 1; }
    info="$("${on_system[@]}" env -u LV2_PATH HOME="$work" lv2info "$CORIEL_LV2_URI")" || { echo "$info"; return 1; }
    while IFS=$'\t' read -r name _; do
        printf '%s\n' "$info" | grep -qE "^[[:space:]]+\"?$name\"?\$" || { echo "lv2info lists no preset '$name'"; missing=1; }
    done <"$CORIEL_PRESET_TABLE"
    [ $missing -eq 0 ] || printf '%s\n' "$info" | sed -n '/Presets:/,$p'
    return $missing
}

# The tool as a user's shell finds it, in a home without a bundle of its own.
version_names_the_installed_bundle() {
    local output where
    where="$("${on_system[@]}" sh -c 'command -v coriel-render')"
    [ "$where" = /usr/bin/coriel-render ] || { echo "coriel-render is '$where'"; return 1; }
    output="$("${on_system[@]}" env HOME="$work" coriel-render --version)" || { echo "$output"; return 1; }
    echo "$output"
    [ "$(echo "$output" | head -n 1)" = "coriel-render $CORIEL_VERSION" ] &&
        [ "$(echo "$output" | sed -n 2p)" = "$CORIEL_PRODUCT_NAME $CORIEL_VERSION by $CORIEL_COMPANY_NAME ($bundle)" ]
}

man_page_lists_every_option() {
    local page option missing=0
    page="$("${on_system[@]}" env MANWIDTH=200 man coriel-render 2>&1 | col -b)" || { echo "$page"; return 1; }
    for option in $("${on_system[@]}" env HOME="$work" coriel-render --help | sed -n 's/^  \(-h, \)\?\(--[a-z-]*\).*/\2/p'); do
        [[ "$page" == *"$option"* ]] || { echo "man coriel-render does not mention $option"; missing=1; }
    done
    return $missing
}

# After a purge: none of the files the package held (CONTENTS lists them),
# nor any of its own places.
leaves_nothing_behind() {
    local contents="$1" left=0 path
    while IFS= read -r path; do
        if [ -e "$system_root$path" ] && [ ! -d "$system_root$path" ]; then
            echo "left behind: $path"
            left=1
        fi
    done <"$contents"
    for path in "${own_places[@]}"; do
        [ ! -e "$system_root$path" ] || { echo "left behind: $path"; left=1; }
    done
    return $left
}
