#!/usr/bin/env bash
# The package built here, on the Debian release musicians install now: in a
# Debian 13 root (scripts/debian13-root.sh), it is installed with apt-get as a
# user installs a downloaded package, and then:
#   - its dependencies resolve there, with nothing forced (the Depends field
#     as written and as resolved is printed);
#   - Steinberg's validator passes the installed bundle;
#   - lilv's lv2ls and lv2info find the LV2 plug-in and its presets;
#   - coriel-render --version names the installed bundle, man coriel-render
#     works;
#   - Debian 13's Ardour, with no path variable set, finds both formats on
#     the system's own plug-in paths, renders through each exactly what this
#     build's coriel-render makes of the same input with the same settings,
#     both circuits, and loads each factory preset of each format from its
#     own preset menu to exactly the table's render; repeated preset loads
#     and exports never abort it (tests/daw/ArdourTests.cpp, run against the
#     root);
#   - Debian 13's Audacity, on an X display of its own in the root, registers
#     the LV2 plug-in as valid where the package put it, and applies it with
#     non-default control values and with each factory preset to exactly
#     what this build's coriel-render makes (tests/daw/AudacityTests.cpp,
#     run against the root);
# and it is purged again, which must leave none of its files.
#
# What a run installs goes into a session of the root of its own, removed
# at the end whatever happened; the cached root is never changed. Skipped
# (exit 77) without root rights or without a route to Debian's registry.
# From CMake (tests/package/CMakeLists.txt), in the environment: the package
# test's variables, CORIEL_DAW_TESTS_PROGRAM (coriel_daw_tests) and, when
# the build has the LV2, CORIEL_AUDACITY_TESTS_PROGRAM (coriel_audacity_tests).
# shellcheck disable=SC2016 # ${...} in single quotes are dpkg-query's fields
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo_root="$(cd "$here/../.." && pwd)"
root_script="$repo_root/scripts/debian13-root.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "debian13-test: a root file system needs root rights (mounts and chroot); skipped"
    exit 77
fi
if ! "$root_script" reachable; then
    echo "debian13-test: Debian's package registry does not answer; skipped"
    exit 77
fi

started=$SECONDS
root="$("$root_script" prepare)" || { echo "FAIL: no Debian 13 root could be made"; exit 1; }
echo "debian13-test: the root is ready ($((SECONDS - started)) s): $root"

# The shared folder has the same path in the root as here; the session's
# system is seen from here at $system_root.
work="$(mktemp -d)"
session="$("$root_script" open $$ "$work")" || { rm -rf "$work"; echo "FAIL: cannot open a session of the root"; exit 1; }
on_system=("$root_script" run "$session")
system_root="$session/root"
# shellcheck source=installed-checks.sh
source "$here/installed-checks.sh"

finish() {
    "$root_script" close "$session"
    rm -rf "$work"
}
trap finish EXIT

# Opening a session closes what an interrupted run left mounted: a session
# still mounted is this run's or that of a run still going.
no_abandoned_session_is_mounted() {
    local sessions other owner left=0
    sessions="$(dirname "$session")"
    while IFS= read -r other; do
        owner="$(cat "$other/pid" 2>/dev/null || echo 0)"
        if [ "$other" != "$session" ] && ! { [ "$owner" -gt 0 ] && kill -0 "$owner" 2>/dev/null; }; then
            echo "left mounted: $other"
            left=1
        fi
    done < <(findmnt -rn -o TARGET | grep -F "$sessions/" | sed "s|^\($sessions/[^/]*\).*|\1|" | sort -u)
    return $left
}
check "no session of an earlier run is left mounted" no_abandoned_session_is_mounted

deb="$(built_package)"
[ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no package"; exit 1; }
cp "$deb" "$work/"
deb_in_root="$work/$(basename "$deb")"
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^/\?$' | sort >"$work/contents"

#==============================================================================
# Installed

installs_with_what_it_depends_on() {
    "${on_system[@]}" apt-get -q update &&
        "${on_system[@]}" apt-get -q -y --no-install-recommends install "$deb_in_root" &&
        "${on_system[@]}" dpkg --audit &&
        "${on_system[@]}" apt-get -q check
}
install_started=$SECONDS
check "apt-get installs the package with what it depends on, nothing forced" installs_with_what_it_depends_on
echo "debian13-test: installing took $((SECONDS - install_started)) s"
if ! "${on_system[@]}" dpkg-query -W -f='${Status}' "$CORIEL_PACKAGE_NAME" 2>/dev/null | grep -q "install ok installed"; then
    echo "FAIL: $CORIEL_PACKAGE_NAME is not installed; the checks of the installed package are left out"
    exit 1
fi

# Each dependency as the package states it, and the package of Debian 13's
# that meets it: by its name, or by providing it (a library renamed for the
# 64-bit time transition provides its old name).
echo "debian13-test: Depends: $(dpkg-deb -f "$deb" Depends)"
"${on_system[@]}" dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Version}\t${Provides}\n' >"$work/installed"
dpkg-deb -f "$deb" Depends | tr ',' '\n' | while IFS= read -r dependency; do
    resolved="$(echo "$dependency" | sed 's/([^)]*)//g; s/|/ /g' | tr ' ' '\n' | grep . | while IFS= read -r name; do
        awk -F '\t' -v name="$name" '$1 ~ /^ii/ {
            n = split($4, provided, /, */)
            for (i = 1; i <= n; ++i) { sub(/ .*/, "", provided[i]); if (provided[i] == name) { print $2 " " $3 " (provides " name ")"; next } }
            if ($2 == name) print $2 " " $3
        }' "$work/installed"
    done | paste -sd ';')"
    echo "debian13-test:   $(echo "$dependency" | xargs) -> ${resolved:-nothing installed}"
done

cp "$CORIEL_VST3_VALIDATOR" "$work/validator"
cp "$CORIEL_VALIDATE" "$work/validate.sh"
check "Steinberg's validator passes the installed bundle" "${on_system[@]}" sh "$work/validate.sh" "$work/validator" "$bundle"
check "lv2ls finds the LV2 plug-in in /usr/lib/lv2, and lv2info each factory preset" lv2_finds_the_plugin_and_presets
check "coriel-render --version names itself and the installed bundle" version_names_the_installed_bundle
check "man coriel-render shows the page, with every option of --help" man_page_lists_every_option

# host_tests HOST PROGRAM WHAT: a test program of tests/daw run against the
# root's HOST (the session and shared folder in its environment), driven as
# on Debian 12 but on the installed plug-in; its tests' summary lines shown,
# or on failure all it printed.
host_tests() {
    local host="$1" program="$2" what="$3" log began=$SECONDS
    log="$work/$(basename "$program").log"
    if CORIEL_DEBIAN13_SESSION="$session" CORIEL_DEBIAN13_SHARED="$work" "$program" >"$log" 2>&1; then
        echo "ok: Debian 13's $host $what"
        grep -E "^\[ +(OK|SKIPPED) +\]|^debian13|^${host}[ :]" "$log" | sed 's/^/    /'
    else
        echo "FAIL: Debian 13's $host on the installed plug-in"
        sed 's/^/    /' "$log"
        failures=$((failures + 1))
    fi
    echo "debian13-test: $host's tests took $((SECONDS - began)) s"
}

host_tests Ardour "$CORIEL_DAW_TESTS_PROGRAM" "finds, renders and loads the presets of the installed plug-in"
if [ -n "${CORIEL_AUDACITY_TESTS_PROGRAM:-}" ]; then
    host_tests Audacity "$CORIEL_AUDACITY_TESTS_PROGRAM" "registers the installed LV2 and exports what coriel-render makes with its settings"
else
    echo "debian13-test: Debian 13's Audacity left out: this build has no LV2 plug-in, so no coriel_audacity_tests"
fi

#==============================================================================
# Removed

check "apt-get purges the package" "${on_system[@]}" apt-get -q -y purge "$CORIEL_PACKAGE_NAME"
check "purging it leaves none of its files or folders" leaves_nothing_behind "$work/contents"

echo "debian13-test: $failures failed; $((SECONDS - started)) s in all"
[ "$failures" -eq 0 ]
