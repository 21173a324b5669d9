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
#                   (scripts/setup.sh --arm64 registers it).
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

usage="usage: $0 debian13|debian12-arm64 prepare | reachable | open OWNER SHARED | run SESSION COMMAND... | close SESSION"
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
    *)             echo "$usage" >&2; exit 2 ;;
esac
