# shellcheck shell=bash disable=SC2034 # the places are for the scripts that source this
# What the package test on this machine (package-test.sh) and the one in a
# Debian 13 root (debian13-test.sh) share: running checks, and the checks of
# the package once installed. Sourced, not run. Each function takes what it
# works on as arguments; RUN... at the end is what goes in front of a command
# to run it on the system the package is installed on (nothing: this
# machine). The environment (tests/package/CMakeLists.txt) gives the
# package's names: CORIEL_PACKAGE_NAME, CORIEL_PRODUCT_NAME,
# CORIEL_COMPANY_NAME, CORIEL_VERSION, CORIEL_LV2_URI, CORIEL_PRESET_TABLE,
# and the validator, CORIEL_VST3_VALIDATOR with CORIEL_VALIDATE.

bundle="/usr/lib/vst3/$CORIEL_PRODUCT_NAME.vst3"
preset_dir="/usr/share/vst3/presets/$CORIEL_COMPANY_NAME/$CORIEL_PRODUCT_NAME"
doc_dir="/usr/share/doc/$CORIEL_PACKAGE_NAME"
lv2_bundle="/usr/lib/lv2/$CORIEL_PRODUCT_NAME.lv2"
lv2_presets="/usr/lib/lv2/$CORIEL_PRODUCT_NAME Presets.lv2"
# Everything of the package's own that a removal must take away.
own_places=("$bundle" "/usr/share/vst3/presets/$CORIEL_COMPANY_NAME" "$doc_dir" "$lv2_bundle" "$lv2_presets")

#==============================================================================
# Running checks

failures=0
first_failure_file=""

# checks_start [FILE]: with FILE, the first check to fail writes its name
# there and ends the script (broken-packages-test.sh asks which fails first).
checks_start() {
    failures=0
    first_failure_file="${1:-}"
}

# check NAME DESCRIPTION COMMAND...: prints "ok:" or "FAIL:" and the
# description; the command's output is shown on failure, and its lines
# "note: ..." on success too.
check() {
    local name="$1" what="$2" output
    shift 2
    if output="$("$@" 2>&1)"; then
        echo "ok: $what"
        # What a passing check has to say (how many runs a retried one took).
        grep '^note: ' <<<"$output" | sed 's/^/    /' || true
        return 0
    fi
    echo "FAIL: $what"
    printf '%s\n' "$output" | sed 's/^/    /'
    failures=$((failures + 1))
    if [ -n "$first_failure_file" ]; then
        echo "$name" >"$first_failure_file"
        exit 1
    fi
    return 1
}

# checks_end SCRIPT STARTED: the count of failures; fails when there were any.
checks_end() {
    echo "$1: $failures failed; $((SECONDS - $2)) s in all"
    [ "$failures" -eq 0 ]
}

#==============================================================================
# The package

# built_package BUILD_DIR: the package of that build: the one Package.Pack
# made for the tests that need it (CORIEL_PACKAGE_PACKED=1: scripts/package.sh
# --built leaves exactly one .deb in the build's package folder), or, run by
# hand, made here.
built_package() {
    local packed=("$1"/package/*.deb)
    if [ "${CORIEL_PACKAGE_PACKED:-0}" = 1 ] && [ ${#packed[@]} -eq 1 ] && [ -f "${packed[0]}" ]; then
        echo "${packed[0]}"
    else
        CORIEL_BUILD_DIR="$1" "$(dirname "${BASH_SOURCE[0]}")/../../scripts/package.sh" --built | tail -n 1
    fi
}

# package_contents DEB: every path the package holds, one a line, sorted.
package_contents() {
    dpkg-deb --fsys-tarfile "$1" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' | sort
}

# is_installed PACKAGE [RUN...]
is_installed() {
    local package="$1"
    shift
    # shellcheck disable=SC2016 # dpkg-query's field
    "$@" dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"
}

# nothing_of_the_package_is_there ROOT: none of its own places under ROOT.
nothing_of_the_package_is_there() {
    local place there=0
    for place in "${own_places[@]}"; do
        [ ! -e "$1$place" ] || { echo "$place is there"; there=1; }
    done
    return $there
}

#==============================================================================
# Installed, checked and purged

# installs_with_what_it_depends_on DEB [RUN...]: as a user installs a
# downloaded package, with nothing forced; then dpkg finds nothing half
# installed and apt no dependency broken.
installs_with_what_it_depends_on() {
    local deb="$1"
    shift
    "$@" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y --no-install-recommends install "$deb" &&
        "$@" dpkg --audit &&
        "$@" apt-get -q check
}

# validator_passes WORK [RUN...]: Steinberg's validator, copied into WORK
# (where the system the package is on sees it too), on the installed bundle.
validator_passes() {
    local work="$1"
    shift
    cp "$CORIEL_VST3_VALIDATOR" "$work/validator" && cp "$CORIEL_VALIDATE" "$work/validate.sh" &&
        "$@" sh "$work/validate.sh" "$work/validator" "$bundle"
}

# lv2_finds_the_plugin_and_presets HOME [RUN...]: lilv, as LV2 hosts use it,
# with no LV2_PATH: it reads the system's LV2 folders, where it must find the
# plug-in and, from the preset bundle beside it, each factory preset by its
# label. (The listings go to grep -q as here-strings, not through a pipe: grep
# leaves at its first match, and under pipefail the writer's broken pipe
# would fail the check.)
lv2_finds_the_plugin_and_presets() {
    local home="$1" found info name missing=0
    shift
    found="$("$@" env -u LV2_PATH HOME="$home" lv2ls)" || return 1
    grep -qxF "$CORIEL_LV2_URI" <<<"$found" || { echo "lv2ls lists:"; printf '%s\n' "$found"; return 1; }
    info="$("$@" env -u LV2_PATH HOME="$home" lv2info "$CORIEL_LV2_URI")" || { echo "$info"; return 1; }
    while IFS=$'\t' read -r name _; do
        grep -qE "^[[:space:]]+\"?$name\"?\$" <<<"$info" || { echo "lv2info lists no preset '$name'"; missing=1; }
    done <"$CORIEL_PRESET_TABLE"
    [ $missing -eq 0 ] || printf '%s\n' "$info" | sed -n '/Presets:/,$p'
    return $missing
}

# version_names_the_installed_bundle HOME [RUN...]: the tool as a user's
# shell finds it, in a home without a bundle of its own.
version_names_the_installed_bundle() {
    local home="$1" output where
    shift
    where="$("$@" sh -c 'command -v coriel-render')"
    [ "$where" = /usr/bin/coriel-render ] || { echo "coriel-render is '$where'"; return 1; }
    output="$("$@" env HOME="$home" coriel-render --version)" || { echo "$output"; return 1; }
    echo "$output"
    [ "$(echo "$output" | head -n 1)" = "coriel-render $CORIEL_VERSION" ] &&
        [ "$(echo "$output" | sed -n 2p)" = "$CORIEL_PRODUCT_NAME $CORIEL_VERSION by $CORIEL_COMPANY_NAME ($bundle)" ]
}

# man_page_lists_every_option HOME [RUN...]
man_page_lists_every_option() {
    local home="$1" page option missing=0
    shift
    page="$("$@" env MANWIDTH=200 man coriel-render 2>&1 | col -b)" || { echo "$page"; return 1; }
    for option in $("$@" env HOME="$home" coriel-render --help | sed -n 's/^  \(-h, \)\?\(--[a-z-]*\).*/\2/p'); do
        [[ "$page" == *"$option"* ]] || { echo "man coriel-render does not mention $option"; missing=1; }
    done
    return $missing
}

# leaves_nothing_behind CONTENTS ROOT: after a purge, none of the files the
# package held (CONTENTS lists them) under ROOT, nor any of its own places.
leaves_nothing_behind() {
    local contents="$1" root="$2" left=0 path
    while IFS= read -r path; do
        if [ -e "$root$path" ] && [ ! -d "$root$path" ]; then
            echo "left behind: $path"
            left=1
        fi
    done <"$contents"
    nothing_of_the_package_is_there "$root" || left=1
    return $left
}

# The checks both systems make, in this order.

# check_installing DEB [RUN...]: installed, or the script ends here.
check_installing() {
    local began=$SECONDS
    check install "apt-get installs the package with what it depends on, nothing forced" installs_with_what_it_depends_on "$@"
    echo "installing took $((SECONDS - began)) s"
    shift
    check installed "$CORIEL_PACKAGE_NAME is installed (else the checks of the installed package are left out)" \
        is_installed "$CORIEL_PACKAGE_NAME" "$@" || exit 1
}

# check_the_installed_package WORK [RUN...]: WORK is also the tools' home.
check_the_installed_package() {
    check validator "Steinberg's validator passes the installed bundle" validator_passes "$@"
    check lv2 "lv2ls finds the LV2 plug-in in /usr/lib/lv2, and lv2info each factory preset" lv2_finds_the_plugin_and_presets "$@"
    check version "coriel-render --version names itself and the installed bundle" version_names_the_installed_bundle "$@"
    check man "man coriel-render shows the page, with every option of --help" man_page_lists_every_option "$@"
}

# check_purging CONTENTS ROOT [RUN...]: ROOT is the system's / as seen here.
check_purging() {
    local contents="$1" root="$2"
    shift 2
    check purge "apt-get purges the package" \
        "$@" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -q -y purge "$CORIEL_PACKAGE_NAME"
    check leftovers "purging it leaves none of its files or folders" leaves_nothing_behind "$contents" "$root"
}
