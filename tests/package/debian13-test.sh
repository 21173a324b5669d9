#!/usr/bin/env bash
# The package built here, on the Debian release musicians install now: in a
# session of a Debian 13 root (scripts/debian13-root.sh), it is installed
# with apt-get as a user installs a downloaded package, and then:
#   - its dependencies resolve there, with nothing forced (the Depends field
#     as written and as resolved is printed);
#   - the checks of the installed package that package-test.sh makes on this
#     machine (installed-checks.sh): Steinberg's validator on the installed
#     bundle, lv2ls and lv2info, coriel-render --version, man coriel-render;
#   - Debian 13's Ardour, with no path variable set, finds both formats on
#     the system's own plug-in paths, renders through each exactly what this
#     build's coriel-render makes of the same input with the same settings,
#     both circuits, and loads each factory preset of each format from its
#     own preset menu to exactly the table's render; repeated preset loads
#     and exports never abort it (tests/hosts/ArdourTests.cpp, run against the
#     session);
#   - Debian 13's Ardour's own window (its GUI in the session, on an X
#     display of the test's own outside it, which it reaches through the
#     server's abstract socket) shows the installed plug-in's panel and its
#     controls, keys, automation and 200 % as on Debian 12
#     (tests/hosts/ArdourGuiTests.cpp, run against the session);
#   - Debian 13's Audacity, on an X display of its own in the session,
#     registers the LV2 plug-in as valid where the package put it, and
#     applies it with non-default control values and with each factory
#     preset to exactly what this build's coriel-render makes
#     (tests/hosts/AudacityTests.cpp, run against the session);
# and it is purged again, which must leave none of its files.
#
# The session is closed at the end whatever happened; the cached root is
# never changed. Skipped (exit 77) without root rights or without a route to
# Debian's registry. From CMake (tests/package/CMakeLists.txt), in the
# environment: what installed-checks.sh reads, CORIEL_BUILD_DIR,
# CORIEL_DAW_TESTS_PROGRAM (coriel_daw_tests) and, when the build has the
# LV2, CORIEL_AUDACITY_TESTS_PROGRAM (coriel_audacity_tests) and
# CORIEL_ARDOUR_GUI_TESTS_PROGRAM (coriel_ardour_gui_tests).
# shellcheck disable=SC2016 # ${...} in single quotes are dpkg-query's fields
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root_script="$(cd "$here/../.." && pwd)/scripts/debian13-root.sh"
# shellcheck source=installed-checks.sh
source "$here/installed-checks.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "debian13-test: a root file system needs root rights; skipped"
    exit 77
fi
if ! "$root_script" reachable; then
    echo "debian13-test: Debian's package registry does not answer; skipped"
    exit 77
fi

started=$SECONDS
root="$("$root_script" prepare)" || { echo "FAIL: no Debian 13 root could be made"; exit 1; }
echo "debian13-test: the root is ready ($((SECONDS - started)) s): $root"

# The shared folder has the same path in the session as here.
work="$(mktemp -d)"
session="$("$root_script" open $$ "$work")" || { rm -rf "$work"; echo "FAIL: cannot open a session of the root"; exit 1; }
trap '"$root_script" close "$session"; rm -rf "$work"' EXIT
in_session=("$root_script" run "$session")
checks_start ""

deb="$(built_package "$CORIEL_BUILD_DIR")"
[ -f "$deb" ] || { echo "FAIL: scripts/package.sh made no package"; exit 1; }
cp "$deb" "$work/"
package_contents "$deb" >"$work/contents"

#==============================================================================
# Installed

check lists "apt-get reads Debian 13's package lists" "${in_session[@]}" apt-get -q update
check_installing "$work/$(basename "$deb")" "${in_session[@]}"

# Each dependency as the package states it, and the package of Debian 13's
# that meets it: by its name, or by providing it (a library renamed for the
# 64-bit time transition provides its old name).
echo "debian13-test: Depends: $(dpkg-deb -f "$deb" Depends)"
"${in_session[@]}" dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Version}\t${Provides}\n' >"$work/installed"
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

check_the_installed_package "$work" "${in_session[@]}"

# host_tests HOST PROGRAM WHAT: a test program of tests/hosts run against the
# session's HOST (the session and shared folder in its environment), driven
# as on Debian 12 but on the installed plug-in; its tests' summary lines
# shown, or on failure all it printed.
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
if [ -n "${CORIEL_ARDOUR_GUI_TESTS_PROGRAM:-}" ]; then
    host_tests Ardour "$CORIEL_ARDOUR_GUI_TESTS_PROGRAM" "shows the installed plug-in's panel in its own window"
fi
if [ -n "${CORIEL_AUDACITY_TESTS_PROGRAM:-}" ]; then
    host_tests Audacity "$CORIEL_AUDACITY_TESTS_PROGRAM" "registers the installed LV2 and exports what coriel-render makes with its settings"
else
    echo "debian13-test: Debian 13's Audacity left out: this build has no LV2 plug-in, so no coriel_audacity_tests"
fi

#==============================================================================
# Removed

check_purging "$work/contents" "$session/root" "${in_session[@]}"
checks_end debian13-test "$started"
