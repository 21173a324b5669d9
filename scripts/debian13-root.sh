#!/usr/bin/env bash
# A Debian 13 root file system for the tests that prove the package on the
# release musicians install now: made by Debian's mmdebstrap from the mirror
# this machine's apt uses, with Ardour 8 (its headless Lua interpreter and
# VST3 scanner), Audacity 3.7 and a virtual X server for it, lilv's tools and
# man. Kept under the cache folder and made anew only when the way it is
# made (the mmdebstrap command line below) changes.
#
#   scripts/debian13-root.sh prepare
#       makes the root unless it is there, whole, made the same way; prints its folder;
#   scripts/debian13-root.sh open OWNER SHARED
#       a session for one test run, held by the process OWNER: the root seen
#       through an overlay (what a run installs goes into the session, never
#       into the cached root), the folder SHARED at the same path inside as
#       outside; prints the session's folder, whose root/ is the session's /
#       (its /tmp, private to the session, is root/tmp here);
#   scripts/debian13-root.sh run SESSION COMMAND...
#       runs COMMAND as root in the session;
#   scripts/debian13-root.sh close SESSION
#       unmounts and removes SESSION;
#   scripts/debian13-root.sh reachable
#       whether Debian's package registry answers (exit 0) or not (exit 77).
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
debian_source_name=debian13-root

root="$cache_root/debian13-root"
sessions="$cache_root/debian13-sessions"
# Downloaded packages, kept across roots and sessions.
archives="$cache_root/debian13-archives"
stamp="$root/.coriel-root"
# The DAW musicians have on Debian 13, the audio editor (LV2 only) with a
# virtual X server (a session's /tmp is private, so the tests' display is out
# of its sight), lilv's tools as LV2 hosts find plug-ins, man for the tool's page.
packages=(ardour audacity xvfb lilv-utils man-db)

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
    local options=(--variant=minbase "--include=${packages[*]}" --skip=essential/unlink
        --setup-hook='mkdir -p "$1/var/cache/apt/archives"'
        --setup-hook="sync-in $archives /var/cache/apt/archives"
        --customize-hook="sync-out /var/cache/apt/archives $archives")
    local sources=("deb $mirror trixie main" "deb $mirror trixie-updates main")
    recipe="$(printf '%s\n' "${options[@]}" trixie "${sources[@]}")"
    if [ "$(cat "$stamp" 2>/dev/null)" = "$recipe" ]; then
        echo "$root"
        return
    fi
    command -v mmdebstrap >/dev/null || {
        echo "debian13-root: mmdebstrap is missing (scripts/setup.sh --hosts installs it)" >&2
        return 1
    }
    rm -rf --one-file-system "$root"
    mkdir -p "$archives"
    echo "debian13-root: making a Debian 13 root from $mirror (mmdebstrap)" >&2
    if ! retry mmdebstrap_into "$building" "${options[@]}" trixie "$building" "${sources[@]}" >&2; then
        rm -rf --one-file-system "$building"
        return 1
    fi
    echo "$recipe" >"$building/.coriel-root"
    mv "$building" "$root"
    echo "debian13-root: made in $((SECONDS - began)) s ($(du -sh --one-file-system "$root" | cut -f1))" >&2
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
        echo "debian13-root: closing $session, left open by an interrupted run" >&2
        close_session "$session"
    done
}

open_session() {
    local owner="$1" shared="$2" session="$sessions/$1"
    [ -f "$stamp" ] || { echo "debian13-root: no root made; run prepare first" >&2; return 1; }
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
        download-file "$(mirror_uri)/dists/trixie/Release" "$release" >/dev/null 2>&1; then
        status=0
    fi
    rm -f "$release"
    return $status
}

if [ "$(id -u)" -ne 0 ]; then
    echo "debian13-root: needs root (mmdebstrap, the session's mount)" >&2
    exit 77
fi
usage="usage: $0 prepare | reachable | open OWNER SHARED | run SESSION COMMAND... | close SESSION"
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
