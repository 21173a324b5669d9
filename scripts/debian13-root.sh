#!/usr/bin/env bash
# A Debian 13 root file system for the tests that prove the package on the
# release musicians install now: a minimal system made by debootstrap from
# the mirror this machine's apt uses, with Ardour 8 (its headless Lua
# interpreter and VST3 scanner), Audacity 3.7 and a virtual X server for it,
# lilv's tools and man installed in it. Kept
# under the cache folder beside JUCE and reused for as long as it would be
# made the same way.
#
#   scripts/debian13-root.sh prepare
#       makes the root when it is missing, half-made or made by another
#       version of this script, and prints its folder;
#   scripts/debian13-root.sh open OWNER SHARED
#       a session for one test run, held by the process OWNER: the root seen
#       through an overlay (what a run installs goes into the session's own
#       folder, never into the cached root), with /proc and /sys, a private
#       /dev, /tmp and /run, the downloaded package cache, and the folder
#       SHARED at the same path inside as outside; prints the session's
#       folder (its root is the folder's root/);
#   scripts/debian13-root.sh close SESSION
#       unmounts all of it and removes SESSION;
#   scripts/debian13-root.sh run SESSION COMMAND...
#       runs COMMAND as root, chrooted into the session's root;
#   scripts/debian13-root.sh reachable
#       whether Debian's package registry answers (exit 0) or not (exit 77):
#       the root is made from it, and a session installs from it.
#
# Needs root (mounts, chroot). Each step first unmounts what an interrupted
# run left mounted under the cache folder, and a root is used only once its
# last step wrote its stamp: anything else found there is made anew.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

root="$cache_root/debian13-root"
# Downloaded packages, kept across roots and sessions.
archives="$cache_root/debian13-archives"
# What the tests run inside the root: the DAW musicians have on Debian 13,
# the audio editor (LV2 only), lilv's tools as LV2 hosts find plug-ins, and
# man for the tool's page. Audacity needs an X display even scripted; it gets
# an Xvfb of its own, started inside the session: the session's /tmp is
# private, so the suite's display is not there to be seen, and a display
# made in the session needs no cookie carried in and no lock shared with
# whatever else uses the suite's display.
packages=(ardour audacity xvfb lilv-utils man-db)
stamp_name=.coriel-root

# Every mount at or below FOLDER, deepest first.
mounts_below() {
    findmnt -rn -o TARGET | awk -v top="$1" '$0 == top || index($0, top "/") == 1' | sort -r
}

unmount_below() {
    local target
    while IFS= read -r target; do
        umount "$target" 2>/dev/null || umount -l "$target"
    done < <(mounts_below "$1")
    if [ -n "$(mounts_below "$1")" ]; then
        echo "debian13-root: cannot unmount everything under $1" >&2
        return 1
    fi
}

# Removes a folder that may hold a root, never crossing into a mount.
remove_root_folder() {
    [ -e "$1" ] || return 0
    unmount_below "$1"
    rm -rf --one-file-system "$1"
}

# The mounts a program in ROOT needs: the kernel's /proc and /sys (read
# only), a private /tmp and /run, and a /dev of the root's own (a tmpfs with
# the few devices programs open, shared memory, and a pseudo-terminal
# instance of its own), so that nothing in the root reaches the machine's
# devices and a removal that strays into it removes nothing of the machine's.
mount_system() {
    local target="$1" device
    mount -t proc proc "$target/proc"
    mount -t sysfs -o ro sysfs "$target/sys"
    mount -t tmpfs -o mode=1777 tmpfs "$target/tmp"
    mount -t tmpfs -o mode=755 tmpfs "$target/run"
    mount -t tmpfs -o mode=755,nosuid tmpfs "$target/dev"
    for device in null zero full random urandom tty; do
        touch "$target/dev/$device"
        mount --bind "/dev/$device" "$target/dev/$device"
    done
    mkdir -p "$target/dev/shm" "$target/dev/pts"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$target/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=620 devpts "$target/dev/pts"
    ln -s pts/ptmx "$target/dev/ptmx"
    ln -s /proc/self/fd "$target/dev/fd"
    ln -s /proc/self/fd/0 "$target/dev/stdin"
    ln -s /proc/self/fd/1 "$target/dev/stdout"
    ln -s /proc/self/fd/2 "$target/dev/stderr"
    mkdir -p "$archives/partial" "$target/var/cache/apt/archives"
    mount --bind "$archives" "$target/var/cache/apt/archives"
}

in_root() {
    local target="$1"
    shift
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        chroot "$target" "$@"
}

# Sessions of runs that ended without closing them (an interrupted test).
close_abandoned_sessions() {
    local session pid
    for session in "$cache_root"/debian13-sessions/*; do
        [ -d "$session" ] || continue
        pid="$(cat "$session/pid" 2>/dev/null || echo 0)"
        if [ "$pid" -gt 0 ] && kill -0 "$pid" 2>/dev/null; then
            continue
        fi
        echo "debian13-root: closing $session, left open by an interrupted run" >&2
        unmount_below "$session"
        rm -rf --one-file-system "$session"
    done
}

prepare() {
    close_abandoned_sessions
    if [ "$(cat "$root/$stamp_name" 2>/dev/null)" = "$fingerprint" ] && [ -z "$(mounts_below "$root")" ]; then
        echo "$root"
        return
    fi

    local began=$SECONDS building="$root.partial"
    remove_root_folder "$building"
    remove_root_folder "$root"
    mkdir -p "$archives"
    command -v debootstrap >/dev/null || {
        echo "debian13-root: debootstrap is missing (scripts/setup.sh --hosts installs it)" >&2
        return 1
    }

    # shellcheck source=debian-source.sh
    source "$(dirname "$0")/debian-source.sh"
    debian_source_name=debian13-root
    local mirror
    mirror="$(mirror_uri)"
    echo "debian13-root: making a Debian 13 root from $mirror (debootstrap)" >&2
    retry debootstrap --variant=minbase --cache-dir="$archives" trixie "$building" "$mirror" >&2 || {
        remove_root_folder "$building"
        return 1
    }
    echo "deb $mirror trixie main" >"$building/etc/apt/sources.list"
    echo "deb $mirror trixie-updates main" >>"$building/etc/apt/sources.list"

    local status=0
    mount_system "$building"
    {
        retry in_root "$building" apt-get -q update &&
            retry in_root "$building" apt-get -q -y --no-install-recommends install "${packages[@]}"
    } >&2 || status=$?
    unmount_below "$building"
    if [ $status -ne 0 ]; then
        echo "debian13-root: installing ${packages[*]} in the root failed" >&2
        remove_root_folder "$building"
        return $status
    fi

    echo "$fingerprint" >"$building/$stamp_name"
    mv "$building" "$root"
    echo "debian13-root: made in $((SECONDS - began)) s ($(du -sh --one-file-system "$root" | cut -f1))" >&2
    echo "$root"
}

open_session() {
    local owner="$1" shared="$2" session
    close_abandoned_sessions
    [ "$(cat "$root/$stamp_name" 2>/dev/null)" = "$fingerprint" ] || {
        echo "debian13-root: no root made; run prepare first" >&2
        return 1
    }
    session="$cache_root/debian13-sessions/$owner"
    close_session "$session"
    mkdir -p "$session/upper" "$session/work" "$session/root"
    echo "$owner" >"$session/pid"
    mount -t overlay overlay -o "lowerdir=$root,upperdir=$session/upper,workdir=$session/work" "$session/root"
    mount_system "$session/root"
    mkdir -p "$session/root$shared"
    mount --bind "$shared" "$session/root$shared"
    echo "$session"
}

close_session() {
    local session="$1"
    [ -d "$session" ] || return 0
    unmount_below "$session"
    rm -rf --one-file-system "$session"
}

if [ "$(id -u)" -ne 0 ]; then
    echo "debian13-root: needs root (mounts and chroot)" >&2
    exit 77
fi

reachable() {
    # shellcheck source=debian-source.sh
    source "$(dirname "$0")/debian-source.sh"
    debian_source_name=debian13-root
    local release
    release="$(mktemp)"
    if /usr/lib/apt/apt-helper -o Acquire::http::Timeout=30 -o Acquire::Retries=0 download-file "$(mirror_uri)/dists/trixie/Release" "$release" >/dev/null 2>&1; then
        rm -f "$release"
        return 0
    fi
    rm -f "$release"
    return 77
}

# What the root is made of and how: a root made otherwise is made anew (a
# change to the comments or the sessions' mounts keeps it).
fingerprint="$({ echo "${packages[*]}"; declare -f prepare; } | sha256sum | cut -d' ' -f1)"

case "${1:-}" in
    prepare) prepare ;;
    reachable) reachable ;;
    open)    [ $# -eq 3 ] || { echo "usage: $0 open OWNER SHARED" >&2; exit 2; }
             open_session "$2" "$(cd "$3" && pwd)" ;;
    close)   [ $# -eq 2 ] || { echo "usage: $0 close SESSION" >&2; exit 2; }
             close_session "$2" ;;
    run)     [ $# -ge 3 ] || { echo "usage: $0 run SESSION COMMAND..." >&2; exit 2; }
             session="$2"
             shift 2
             in_root "$session/root" "$@" ;;
    *)       echo "usage: $0 prepare | reachable | open OWNER SHARED | close SESSION | run SESSION COMMAND..." >&2; exit 2 ;;
esac
