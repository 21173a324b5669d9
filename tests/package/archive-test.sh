#!/usr/bin/env bash
# The release archive as a user of another distribution meets it: made from
# this build by scripts/archive.sh, unpacked, and its install.sh run as that
# user would, with a home of its own for each case (as the user nobody when
# the test runs as root), and as root for every user in a bubblewrap sandbox
# whose /usr/local is a folder of the test's (this machine's is never
# touched). The cases, each a check that prints "ok:" or "FAIL:":
#
#   archive          it holds both bundles, each format's preset of each row of the manual's
#                    table, coriel-render with its manual page, the manual with every picture it
#                    shows, install.sh; names sorted, owner 0, every time the source date, and
#                    made again it is the same bytes
#   posix            install.sh is POSIX sh: shellcheck as sh finds nothing
#   fresh            installed into an empty home: every file at its place with its bytes, nothing else
#   lv2-loads        lilv (lv2info, no LV2_PATH) finds the plug-in and each factory preset in ~/.lv2
#   renders          coriel-render from ~/.local/bin hosts ~/.vst3's bundle by default and renders
#                    what this build's renders through its own bundle, through the installed LV2 too
#   man              man finds the page through PATH, from ~/.local/bin to ~/.local/share/man
#   reinstall        installed again over itself: the same files, exit 0
#   unwritable       a place not writable (~/.lv2): one line on stderr, exit 1, nothing changed
#   not-ours         another plug-in of the same name in ~/.vst3: one line, exit 1, nothing changed
#   uninstall        --uninstall leaves no file and no folder of ours
#   uninstall-keeps  a file the user put inside the LV2 bundle stays, and --uninstall says so
#   root             as root: into /usr/local, found by lilv, rendered by /usr/local/bin's
#                    coriel-render through /usr/local/lib/vst3's bundle, removed again
#   root-unwritable  as root, /usr/local/lib/lv2 read-only: one line, exit 1, nothing changed
#
#   archive-test.sh [--archive ARCHIVE] [--failed FILE]
#
# The archive is this build's, or ARCHIVE (break-archive.sh makes broken
# ones); with --failed, the names of the checks that failed go into FILE.
# From CMake (tests/package/CMakeLists.txt), in the environment:
# CORIEL_BUILD_DIR, CORIEL_PACKAGE_NAME, CORIEL_VERSION, CORIEL_PRODUCT_NAME,
# CORIEL_COMPANY_NAME, CORIEL_LV2_URI, CORIEL_PRESET_TABLE, CORIEL_MANUAL.
# The root cases need root (bubblewrap's mounts); without, they are left out.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo_root="$(cd "$here/../.." && pwd)"
# shellcheck source=installed-checks.sh
source "$here/installed-checks.sh"

archive=""
failed_file=""
while [ $# -gt 0 ]; do
    case "$1" in
        --archive) archive="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
        --failed)  failed_file="$2"; shift 2 ;;
        *)         echo "usage: $0 [--archive ARCHIVE] [--failed FILE]" >&2; exit 2 ;;
    esac
done

started=$SECONDS
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The user the cases run as must reach the unpacked archive and the build.
chmod 755 "$work"
checks_start ""
[ -z "$failed_file" ] || : >"$failed_file"

# case_check NAME DESCRIPTION COMMAND...: check(), and the name of a failed
# one into the --failed file.
case_check() {
    check "$@" && return 0
    [ -z "$failed_file" ] || echo "$1" >>"$failed_file"
    return 1
}

# (Not "name": check() has a local of that name, which would hide it.)
archive_name="$CORIEL_PACKAGE_NAME-$CORIEL_VERSION-linux-$(uname -m)"
if [ -z "$archive" ]; then
    archive="$work/$archive_name.tar.gz"
    bash "$repo_root/scripts/archive.sh" "$CORIEL_BUILD_DIR" "$archive" >/dev/null ||
        { echo "FAIL: scripts/archive.sh made no archive of $CORIEL_BUILD_DIR"; exit 1; }
    made_here=1
else
    made_here=0
fi
echo "archive-test: $archive ($(du -k "$archive" | cut -f1) KiB)"
tar -xzf "$archive" -C "$work" || { echo "FAIL: the archive does not unpack"; exit 1; }
unpacked="$work/$archive_name"
install_sh="$unpacked/install.sh"

vst3_name="$CORIEL_PRODUCT_NAME.vst3"
lv2_name="$CORIEL_PRODUCT_NAME.lv2"
lv2_presets_name="$CORIEL_PRODUCT_NAME Presets.lv2"
built_vst3="$CORIEL_BUILD_DIR/Coriel_artefacts/Release/VST3/$vst3_name"
built_lv2="$CORIEL_BUILD_DIR/Coriel_artefacts/Release/LV2/$lv2_name"
built_render="$CORIEL_BUILD_DIR/tools/render/coriel-render"

#==============================================================================
# The archive

# The paths a user and a host need, as the archive lays them out.
expected_paths() {
    local module
    module="$(cd "$built_vst3" && ls Contents/*-linux/*.so)"
    echo "install.sh"
    echo "vst3/$vst3_name/$module"
    echo "vst3/$vst3_name/Contents/Resources/moduleinfo.json"
    printf 'lv2/%s/%s\n' "$lv2_name" "$(basename "$built_lv2"/*.so)" "$lv2_name" manifest.ttl "$lv2_name" dsp.ttl "$lv2_name" ui.ttl
    echo "lv2/$lv2_presets_name/manifest.ttl"
    cut -f 1 "$CORIEL_PRESET_TABLE" | sed "s|^\(.*\)$|vst3-presets/$CORIEL_COMPANY_NAME/$CORIEL_PRODUCT_NAME/\1.vstpreset|"
    cut -f 1 "$CORIEL_PRESET_TABLE" | sed "s|^\(.*\)$|lv2/$lv2_presets_name/\1.ttl|"
    echo "bin/coriel-render"
    echo "man/coriel-render.1.gz"
    echo "doc/manual.md"
    sed -n 's/.*](\(manual\/[^)]*\.png\)).*/doc\/\1/p' "$CORIEL_MANUAL"
}

archive_is_whole_and_deterministic() {
    local listing path missing=0 source_date
    listing="$(tar -tzf "$archive")" || return 1
    while IFS= read -r path; do
        grep -qxF "$archive_name/$path" <<<"$listing" || { echo "missing: $path"; missing=1; }
    done < <(expected_paths)
    # Sorted as tar sorts them: by name within each folder, so a folder's
    # contents come before a name that only starts like it.
    [ "$(tr '/' '\001' <<<"$listing" | LC_ALL=C sort | tr '\001' '/')" = "$listing" ] || { echo "the names are not sorted"; missing=1; }
    tar -tvzf "$archive" | awk '$2 != "0/0" { print "owned by " $2 ": " $0; bad = 1 } END { exit bad }' || missing=1
    if [ "$made_here" = 1 ]; then
        source_date="$(git -C "$repo_root" log -1 --format=%ct)"
        tar --list --full-time --utc -vzf "$archive" | awk -v date="$(date -u -d "@$source_date" '+%F %T')" \
            '$4 " " $5 != date { print "dated " $4 " " $5 ", not " date ": " $0; bad = 1 } END { exit bad }' || missing=1
        if ! bash "$repo_root/scripts/archive.sh" "$CORIEL_BUILD_DIR" "$work/again/$archive_name.tar.gz" >/dev/null ||
            ! cmp "$archive" "$work/again/$archive_name.tar.gz"; then
            echo "made again, the archive differs"
            missing=1
        fi
    fi
    return $missing
}
case_check archive "the archive holds both bundles, the presets of each format, coriel-render with its manual page, the manual with its pictures and install.sh, sorted, owned by 0, dated the source date, the same bytes when made again" \
    archive_is_whole_and_deterministic

case_check posix "install.sh is POSIX sh (shellcheck --shell=sh)" shellcheck --shell=sh "$install_sh"

#==============================================================================
# For the user

# as_user HOME COMMAND...: COMMAND as a user in HOME, with the PATH a user's
# shell has once ~/.local/bin exists, and nothing else of this environment.
as_user() {
    local home="$1"
    shift
    local run=(env -i HOME="$home" PATH="$home/.local/bin:/usr/local/bin:/usr/bin:/bin" LANG=C.UTF-8 "$@")
    if [ "$(id -u)" -eq 0 ]; then
        setpriv --reuid=nobody --regid=nogroup --clear-groups "${run[@]}"
    else
        "${run[@]}"
    fi
}

# new_home NAME: an empty home the user owns.
new_home() {
    local home="$work/homes/$1"
    mkdir -p "$home"
    [ "$(id -u)" -ne 0 ] || chown nobody:nogroup "$home"
    echo "$home"
}

# state_of FOLDER: every path below FOLDER with its kind, mode and contents' checksum.
state_of() {
    (cd "$1" && find . -printf '%y %m %p\n' | LC_ALL=C sort && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

# places FOLDER PREFIX...: where each folder of the archive goes, under PREFIX.
user_places=(vst3=.vst3 vst3-presets=.vst3/presets lv2=.lv2 bin=.local/bin man=.local/share/man/man1)
root_places=(vst3=lib/vst3 vst3-presets=share/vst3/presets lv2=lib/lv2 bin=bin man=share/man/man1)

# holds_every_file ROOT PLACES...: each file install.sh installs (the
# archive's payload.sha256) at its place under ROOT with its bytes, and the
# record install.sh keeps; nothing else.
holds_every_file() {
    local root="$1" entry folder rest wrong=0 sum relative
    shift
    : >"$work/expected"
    while read -r sum relative; do
        relative="${relative#./}"
        folder="${relative%%/*}" rest="${relative#*/}"
        for entry in "$@"; do
            [ "${entry%%=*}" = "$folder" ] && echo "$sum  ./${entry#*=}/$rest" >>"$work/expected"
        done
    done <"$unpacked/payload.sha256"
    [ -s "$work/expected" ] || { echo "the archive installs nothing"; return 1; }
    (cd "$root" && sha256sum --check --quiet "$work/expected") || wrong=1
    sed 's/^[0-9a-f]*  //' "$work/expected" | LC_ALL=C sort >"$work/expected-paths"
    (cd "$root" && find . -type f ! -path "./share/$CORIEL_PACKAGE_NAME/*" ! -path "./.local/share/$CORIEL_PACKAGE_NAME/*" | LC_ALL=C sort) >"$work/found-paths"
    diff "$work/expected-paths" "$work/found-paths" | sed -n 's/^> /not the archive'"'"'s: /p; s/^< /missing: /p' | grep . && wrong=1
    return $wrong
}

# refuses_changing_nothing HOME_OR_ROOT RUN...: RUN fails with exit 1 and one
# line on stderr, and the folder is as it was.
refuses_changing_nothing() {
    local folder="$1" status
    shift
    state_of "$folder" >"$work/before"
    "$@" >"$work/out" 2>"$work/err"
    status=$?
    state_of "$folder" >"$work/after"
    cat "$work/err"
    [ $status -eq 1 ] || { echo "exit $status, not 1"; return 1; }
    [ "$(wc -l <"$work/err")" -eq 1 ] || { echo "$(wc -l <"$work/err") lines on stderr, not one"; return 1; }
    diff "$work/before" "$work/after" || { echo "changed (above)"; return 1; }
}

# user_installs HOME: install.sh exits 0 and leaves every file in its place.
user_installs() {
    as_user "$1" sh "$install_sh" || return 1
    holds_every_file "$1" "${user_places[@]}"
}
home="$(new_home fresh)"
case_check fresh "installed for the user: every file at its place in the home, with the archive's bytes, and nothing else" user_installs "$home"

# finds_the_plugin_and_presets RUN...: lv2info, as RUN runs it, finds the
# plug-in and each factory preset by its label.
finds_the_plugin_and_presets() {
    local info preset missing=0
    info="$("$@" env -u LV2_PATH lv2info "$CORIEL_LV2_URI" 2>&1)" || { echo "$info"; return 1; }
    while IFS=$'\t' read -r preset _; do
        grep -qE "^[[:space:]]+\"?$preset\"?\$" <<<"$info" || { echo "lv2info lists no preset '$preset'"; missing=1; }
    done <"$CORIEL_PRESET_TABLE"
    return $missing
}
case_check lv2-loads "lilv (lv2info, no LV2_PATH) finds the plug-in and each factory preset in ~/.lv2" \
    finds_the_plugin_and_presets as_user "$home"

# renders_as_the_build BUNDLE LV2 RUN...: coriel-render, as RUN finds it on
# PATH, names BUNDLE as the one it hosts by default, renders the demo
# through it, and through the LV2 bundle LV2, to the bytes this build's tool
# makes through this build's bundles.
renders_as_the_build() {
    local bundle="$1" lv2="$2" version out="$work/renders"
    shift 2
    mkdir -p "$out" && chmod 777 "$out"
    version="$("$@" coriel-render --version)" || return 1
    [ "$(sed -n 2p <<<"$version")" = "$CORIEL_PRODUCT_NAME $CORIEL_VERSION by $CORIEL_COMPANY_NAME ($bundle)" ] ||
        { echo "coriel-render --version: $version"; return 1; }
    # Each format in its own units: the LV2's ports take plain numbers.
    local settings=(--set separation=60 --set low=300 --block 333) lv2_settings=(--set separation=6 --set low=3 --block 333)
    "$@" coriel-render --demo "$out/installed.wav" "${settings[@]}" >/dev/null &&
        "$built_render" --demo "$out/built.wav" --plugin "$built_vst3" "${settings[@]}" >/dev/null &&
        cmp "$out/installed.wav" "$out/built.wav" || return 1
    "$@" coriel-render --demo "$out/installed-lv2.wav" --plugin "$lv2" "${lv2_settings[@]}" >/dev/null &&
        "$built_render" --demo "$out/built-lv2.wav" --plugin "$built_lv2" "${lv2_settings[@]}" >/dev/null &&
        cmp "$out/installed-lv2.wav" "$out/built-lv2.wav"
}
case_check renders "coriel-render from ~/.local/bin hosts ~/.vst3's bundle by default and renders what the build renders, through the installed LV2 too" \
    renders_as_the_build "$home/.vst3/$vst3_name" "$home/.lv2/$lv2_name" as_user "$home"

# man_finds_the_page HOME PAGE RUN...
man_finds_the_page() {
    local home="$1" page="$2" found
    shift 2
    found="$("$@" man -w coriel-render 2>&1)"
    [ "$found" = "$page" ] || { echo "man -w coriel-render: $found"; return 1; }
}
case_check man "man finds coriel-render's page in ~/.local/share/man through PATH" \
    man_finds_the_page "$home" "$home/.local/share/man/man1/coriel-render.1.gz" as_user "$home"

# reinstalls HOME: over its own install, install.sh exits 0 and the home is as it was.
reinstalls() {
    state_of "$1" >"$work/first"
    as_user "$1" sh "$install_sh" || return 1
    state_of "$1" >"$work/second"
    diff "$work/first" "$work/second"
}
case_check reinstall "installed again over itself: exit 0, the same files" reinstalls "$home"

# uninstalls HOME: --uninstall exits 0 and leaves no file, and of the
# folders only the empty places a user's hosts search.
uninstalls() {
    as_user "$1" sh "$install_sh" --uninstall || return 1
    local left
    left="$(cd "$1" && find . -mindepth 1 ! -type d; find . -type d \( -name "$vst3_name" -o -name "$lv2_name" -o -name "$lv2_presets_name" -o -name "$CORIEL_COMPANY_NAME" -o -name "$CORIEL_PACKAGE_NAME" \))"
    [ -z "$left" ] || { echo "left: $left"; return 1; }
}
case_check uninstall "--uninstall leaves no file and no folder of ours" uninstalls "$home"

home="$(new_home unwritable)"
mkdir "$home/.lv2" && chmod 555 "$home/.lv2" && chown nobody:nogroup "$home/.lv2" 2>/dev/null
case_check unwritable "a place not writable (~/.lv2): refused with one line, exit 1, nothing changed" \
    refuses_changing_nothing "$home" as_user "$home" sh "$install_sh"

home="$(new_home not-ours)"
other="$home/.vst3/$vst3_name/$(cd "$built_vst3" && ls Contents/*-linux/*.so)"
mkdir -p "$(dirname "$other")" && cp /bin/true "$other" && chown -R nobody:nogroup "$home/.vst3" 2>/dev/null
case_check not-ours "another plug-in of the same name in ~/.vst3: refused with one line, exit 1, nothing changed" \
    refuses_changing_nothing "$home" as_user "$home" sh "$install_sh"

# uninstall_keeps_the_users_file HOME
uninstall_keeps_the_users_file() {
    local home="$1" users_file="$1/.lv2/$lv2_name/my-notes.txt" output left
    as_user "$home" sh "$install_sh" >/dev/null || return 1
    # shellcheck disable=SC2016 # the user's shell expands it
    as_user "$home" sh -c 'echo mine >"$1"' sh "$users_file" || return 1
    output="$(as_user "$home" sh "$install_sh" --uninstall 2>&1)" || { echo "$output"; return 1; }
    echo "$output"
    [ "$(cat "$users_file" 2>/dev/null)" = mine ] || { echo "the user's file is gone"; return 1; }
    left="$(cd "$home" && find . -type f)"
    [ "$left" = "./.lv2/$lv2_name/my-notes.txt" ] || { echo "left: $left"; return 1; }
    grep -qF "$home/.lv2/$lv2_name" <<<"$output" || { echo "--uninstall does not say it kept the user's file"; return 1; }
}
case_check uninstall-keeps "a file the user put in the LV2 bundle stays after --uninstall, which says so" \
    uninstall_keeps_the_users_file "$(new_home keeps)"

#==============================================================================
# For every user (root), in a sandbox whose /usr/local is the test's

# in_sandbox LOCAL [BWRAP OPTION...] -- COMMAND...: COMMAND as root with LOCAL as /usr/local.
in_sandbox() {
    local local_dir="$1" options=()
    shift
    while [ "$1" != -- ]; do options+=("$1"); shift; done
    shift
    # A copy of the package installed on this machine stays out of sight.
    local place
    for place in /usr/lib/vst3 /usr/lib/lv2; do
        [ ! -d "$place" ] || options+=(--tmpfs "$place")
    done
    bwrap --dev-bind / / --bind "$local_dir" /usr/local ${options[@]+"${options[@]}"} --tmpfs /root --tmpfs /tmp \
        --bind "$work" "$work" --die-with-parent \
        env -i HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}

# root_installs_loads_and_uninstalls LOCAL
root_installs_loads_and_uninstalls() {
    local local_dir="$1"
    in_sandbox "$local_dir" -- sh "$install_sh" || return 1
    holds_every_file "$local_dir" "${root_places[@]}" || return 1
    finds_the_plugin_and_presets in_sandbox "$local_dir" -- || return 1
    renders_as_the_build "/usr/local/lib/vst3/$vst3_name" "/usr/local/lib/lv2/$lv2_name" in_sandbox "$local_dir" -- || return 1
    in_sandbox "$local_dir" -- sh "$install_sh" --uninstall || return 1
    local left
    left="$(cd "$local_dir" && find . -type f)"
    [ -z "$left" ] || { echo "left: $left"; return 1; }
}

if [ "$(id -u)" -eq 0 ] && command -v bwrap >/dev/null; then
    mkdir -p "$work/local"
    case_check root "as root: installed into /usr/local, found there by lilv, rendered by its coriel-render through its own bundle, removed again" \
        root_installs_loads_and_uninstalls "$work/local"
    mkdir -p "$work/local-ro/lib/lv2"
    case_check root-unwritable "as root, /usr/local/lib/lv2 read-only: refused with one line, exit 1, nothing changed" \
        refuses_changing_nothing "$work/local-ro" in_sandbox "$work/local-ro" --ro-bind "$work/local-ro/lib/lv2" /usr/local/lib/lv2 -- sh "$install_sh"
else
    echo "archive-test: the install for every user left out: its sandbox needs root and bwrap"
fi

checks_end archive-test "$started"
