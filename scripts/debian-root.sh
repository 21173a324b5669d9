#!/usr/bin/env bash
# Root file systems of other Debian releases and architectures for the tests
# that prove the package where musicians install it, each made by Debian's
# mmdebstrap from the mirror this machine's apt uses, kept under the cache
# folder and made anew only when the way it is made (its mmdebstrap command
# line below) changes. The roots, by name:
#
#   debian13        Debian 13 (amd64), the release musicians install now: with
#                   Ardour 8 (its headless Lua interpreter and VST3 scanner),
#                   Audacity 3.7 and a virtual X server for it, lilv's tools
#                   and man (scripts/debian13-root.sh is this one);
#   debian12-arm64  Debian 12 for 64-bit Arm, what Raspberry Pi OS is built
#                   on: lilv's tools (the package's coriel-render is the LV2
#                   and VST3 host there), with the package lists kept, so the
#                   package installs with no update first. Its programs run under qemu's user-mode emulator,
#                   which the kernel's binfmt_misc starts for them
#                   (scripts/setup.sh --arm64 registers it);
#   debian11        Debian 11 (amd64, with arm64 beside it by multiarch), the
#                   oldest system the portable builds load on (glibc 2.31):
#                   its compilers (GCC 10, and its cross compiler for arm64)
#                   and the libraries the builds link, which set their floor,
#                   and jalv on JACK's dummy driver and lilv's tools to prove
#                   them there (scripts/build-portable.sh, tests/portable).
#
#   scripts/debian-root.sh NAME prepare
#       makes the root unless it is there, whole, made the same way; prints its folder;
#   scripts/debian-root.sh NAME open OWNER SHARED
#       a session for one test run, held by the process OWNER: the root seen
#       through an overlay (what a run installs goes into the session, never
#       into the cached root), the folder SHARED at the same path inside as
#       outside; prints the session's folder, whose root/ is the session's /
#       (its /tmp, private to the session, is root/tmp here);
#   scripts/debian-root.sh NAME run SESSION COMMAND...
#       runs COMMAND as root in the session;
#   scripts/debian-root.sh NAME close SESSION
#       unmounts and removes SESSION;
#   scripts/debian-root.sh NAME enter FOLDERS COMMAND...
#       runs COMMAND, a program of the root, on the cached root itself
#       without a session (what it writes into the root is gone when it
#       ends): in the current folder, with the caller's environment, and with
#       the root and each folder of FOLDERS (separated by colons) at the same
#       paths as outside, written to as here. For the compilers of a build
#       against the root, which its tool-chain file names
#       (cmake/toolchains/debian11.cmake);
#   scripts/debian-root.sh NAME reachable
#       whether Debian's package registry answers for the root's release
#       (exit 0) or not (exit 77).
#
# Commands run under bubblewrap rather than systemd-nspawn: nspawn asks
# systemd over its bus for a scope of its own and fails where systemd is not
# PID 1 (CI machines, containers), while bwrap needs no daemon. bwrap gives
# each command a private /dev (a few device nodes, its own pseudo-terminals
# and shared memory), /proc and a pid namespace, so that ending the command
# ends all it started. Debian 12's bwrap (0.8) mounts no overlay, so the
# session's overlay is the one mount made here, on open, and it is what
# keeps one command's installs for the next.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
# shellcheck source=debian-source.sh
source "$(dirname "$0")/debian-source.sh"

usage="usage: $0 debian13|debian12-arm64|debian11 prepare | reachable | open OWNER SHARED | run SESSION COMMAND... | close SESSION | enter FOLDERS COMMAND..."
name="${1:-}"
shift || true
# Each root: its release, what it is made with beyond a minimal system, and
# mmdebstrap's options of its own.
case "$name" in
    debian13)
        suite=trixie
        # The DAW musicians have on Debian 13, the audio editor (LV2 only)
        # with a virtual X server (a session's /tmp is private, so the tests'
        # display is out of its sight), lilv's tools as LV2 hosts find
        # plug-ins, man for the tool's page.
        packages=(ardour audacity xvfb lilv-utils man-db)
        own_options=() ;;
    debian12-arm64)
        suite=bookworm
        packages=(lilv-utils)
        own_options=(--architectures=arm64 --skip=cleanup/apt/lists) ;;
    debian11)
        suite=bullseye
        # The libraries the builds against this root compile and link
        # against, in each architecture they are built for: the framework's
        # (X11's headers alone: it opens those libraries at run time),
        # lilv's and soxr's for coriel-render.
        build_libraries=(libasound2-dev libfreetype-dev libfontconfig1-dev
            libx11-dev libxcomposite-dev libxcursor-dev libxext-dev
            libxinerama-dev libxrandr-dev libxrender-dev
            zlib1g-dev libpng-dev libjpeg-dev libsoxr-dev liblilv-dev)
        packages=(g++ g++-aarch64-linux-gnu jalv jackd2 lilv-utils
            "${build_libraries[@]}" "${build_libraries[@]/%/:arm64}")
        # Highway and CLI11 come from this machine's packages (header-only, the
        # same headers for every architecture), whose versions Debian 11 has not:
        # copied in as they are, the builds compile the very headers the native
        # build does. The hook names the packages' versions, so that the root
        # is made anew when this machine's change.
        # shellcheck disable=SC2016 # dpkg-query's fields
        header_packages="$(dpkg-query -W -f='${Package}=${Version} ' libhwy-dev:"$(dpkg --print-architecture)" libcli11-dev)"
        # shellcheck disable=SC2054 # one option, its value a list of architectures
        # shellcheck disable=SC2016 # $1 is the hook's, the root being made
        own_options=(--architectures=amd64,arm64
            --customize-hook='cp -a /usr/include/hwy /usr/include/CLI "$1/usr/include/" && mkdir -p "$1/usr/share/cmake" && cp -a /usr/share/cmake/CLI11 "$1/usr/share/cmake/"'" # $header_packages") ;;
    *)  echo "$usage" >&2; exit 2 ;;
esac
debian_source_name="$name-root"

root="$cache_root/$name-root"
sessions="$cache_root/$name-sessions"
# Downloaded packages, kept across roots and sessions.
archives="$cache_root/$name-archives"
stamp="$root/.coriel-root"

# mmdebstrap_into FOLDER ARGUMENTS...: mmdebstrap, making the root in
# FOLDER, which it wants empty (a retry's too); in a mount namespace of its
# own, so that what it mounts in the root while it works goes with it, even
# when it is interrupted.
mmdebstrap_into() {
    rm -rf --one-file-system "$1"
    shift
    unshare --mount --propagation private mmdebstrap "$@"
}

# Made by mmdebstrap from these options, suite and sources; written into the
# root as its stamp. The downloaded packages are kept (essential/unlink
# skipped) and synchronised with the archives folder by mmdebstrap's hooks.
prepare() {
    local mirror recipe began=$SECONDS building="$root.partial"
    mirror="$(mirror_uri)"
    # shellcheck disable=SC2016 # $1 is the hook's, the root being made
    local options=(--variant=minbase "--include=${packages[*]}" --skip=essential/unlink ${own_options[@]+"${own_options[@]}"}
        --setup-hook='mkdir -p "$1/var/cache/apt/archives"'
        --setup-hook="sync-in $archives /var/cache/apt/archives"
        --customize-hook="sync-out /var/cache/apt/archives $archives")
    local sources=("deb $mirror $suite main" "deb $mirror $suite-updates main")
    recipe="$(printf '%s\n' "${options[@]}" "$suite" "${sources[@]}")"
    if [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ]; then
        echo "$root"
        return
    fi
    command -v mmdebstrap >/dev/null || {
        echo "$name-root: mmdebstrap is missing (scripts/setup.sh --hosts installs it)" >&2
        return 1
    }
    rm -rf --one-file-system "$root"
    mkdir -p "$archives"
    echo "$name-root: making the root from $mirror (mmdebstrap)" >&2
    if ! retry mmdebstrap_into "$building" "${options[@]}" "$suite" "$building" "${sources[@]}" >&2; then
        rm -rf --one-file-system "$building"
        return 1
    fi
    echo "$recipe" >"$building/.coriel-root"
    mv "$building" "$root"
    echo "$name-root: made in $((SECONDS - began)) s ($(du -sh --one-file-system "$root" | cut -f1))" >&2
    echo "$root"
}

close_session() {
    [ -d "$1" ] || return 0
    if mountpoint -q "$1/root"; then umount --recursive "$1/root"; fi
    rm -rf --one-file-system "$1"
}

# Sessions whose owner is gone (an interrupted run).
close_abandoned_sessions() {
    local session owner
    for session in "$sessions"/*; do
        [ -d "$session" ] || continue
        owner="$(cat "$session/owner" 2>/dev/null || echo 0)"
        if [ "$owner" -gt 0 ] && kill -0 "$owner" 2>/dev/null; then
            continue
        fi
        echo "$name-root: closing $session, left open by an interrupted run" >&2
        close_session "$session"
    done
}

open_session() {
    local owner="$1" shared="$2" session="$sessions/$1"
    [ -f "$stamp" ] || { echo "$name-root: no root made; run prepare first" >&2; return 1; }
    close_abandoned_sessions
    close_session "$session"
    mkdir -p "$session/upper" "$session/work" "$session/root"
    echo "$owner" >"$session/owner"
    echo "$shared" >"$session/shared"
    mkdir -p "$archives/partial"
    mount -t overlay overlay -o "lowerdir=$root,upperdir=$session/upper,workdir=$session/work" "$session/root"
    echo "$session"
}

run_in_session() {
    local session="$1" shared
    shift
    shared="$(cat "$session/shared")"
    exec bwrap --bind "$session/root" / --proc /proc --dev /dev --ro-bind /sys /sys --tmpfs /run \
        --ro-bind-try /etc/resolv.conf /etc/resolv.conf --bind "$archives" /var/cache/apt/archives \
        --bind "$shared" "$shared" --unshare-pid --die-with-parent --chdir / \
        --clearenv --setenv PATH /usr/sbin:/usr/bin:/sbin:/bin --setenv HOME /root \
        --setenv LANG C.UTF-8 --setenv DEBIAN_FRONTEND noninteractive "$@"
}

# The root under an overlay kept in memory (bwrap's own), where any folder
# can be put at its own path and nothing a command writes stays: the root
# itself (a build names its files by their paths outside: CMake's sysroot)
# and FOLDERS.
enter_root() {
    local folders="$1" folder
    shift
    [ -f "$stamp" ] || { echo "$name-root: no root made; run prepare first" >&2; return 1; }
    # The folders last, over the private /tmp too.
    local mounts=(--overlay-src "$root" --tmp-overlay / --proc /proc --dev /dev --tmpfs /tmp --ro-bind "$root" "$root")
    local IFS=:
    for folder in $folders; do
        [ -z "$folder" ] || mounts+=(--bind "$folder" "$folder")
    done
    exec bwrap "${mounts[@]}" --die-with-parent --chdir "$PWD" "$@"
}

reachable() {
    local release status=77
    release="$(mktemp)"
    if /usr/lib/apt/apt-helper -o Acquire::http::Timeout=30 -o Acquire::Retries=0 \
        download-file "$(mirror_uri)/dists/$suite/Release" "$release" >/dev/null 2>&1; then
        status=0
    fi
    rm -f "$release"
    return $status
}

if [ "$(id -u)" -ne 0 ]; then
    echo "$name-root: needs root (mmdebstrap, the session's mount)" >&2
    exit 77
fi
case "${1:-} $#" in
    "prepare 1")   prepare ;;
    "reachable 1") reachable ;;
    "open 3")      open_session "$2" "$(cd "$3" && pwd)" ;;
    "close 2")     close_session "$2" ;;
    run\ *)        [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
                   shift
                   run_in_session "$@" ;;
    enter\ *)      [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
                   shift
                   enter_root "$@" ;;
    *)             echo "$usage" >&2; exit 2 ;;
esac
