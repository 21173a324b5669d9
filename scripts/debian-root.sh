#!/usr/bin/env bash
# Root file systems of other Debian releases, made by Debian's mmdebstrap
# from the mirror this machine's apt uses, kept under the cache folder and
# made anew only when the way one is made (its mmdebstrap command line below)
# changes. Each release is there for its own tests:
#   13 (trixie): the release musicians install now, where the package is
#      proven: Ardour 8 (its headless Lua interpreter and VST3 scanner),
#      Audacity 3.7 with a virtual X server for it, lilv's tools and man;
#   11 (bullseye): the oldest system the portable builds load on (glibc
#      2.31): its compilers (GCC 10, and for arm64 its cross compiler, the
#      arm64 libraries beside the amd64 ones by multiarch) and the libraries
#      the builds link, which set their floor, and jalv on JACK's dummy
#      driver and lilv's tools to prove them there.
#
#   scripts/debian-root.sh RELEASE prepare
#       makes the root unless it is there, whole, made the same way; prints its folder;
#   scripts/debian-root.sh RELEASE open OWNER SHARED
#       a session for one test run, held by the process OWNER: the root seen
#       through an overlay (what a run installs goes into the session, never
#       into the cached root), the folder SHARED at the same path inside as
#       outside; prints the session's folder, whose root/ is the session's /
#       (its /tmp, private to the session, is root/tmp here);
#   scripts/debian-root.sh RELEASE run SESSION COMMAND...
#       runs COMMAND as root in the session;
#   scripts/debian-root.sh RELEASE close SESSION
#       unmounts and removes SESSION;
#   scripts/debian-root.sh RELEASE enter FOLDERS COMMAND...
#       runs COMMAND, a program of the root, on the cached root itself
#       without a session (what it writes into the root is gone when it
#       ends): in the current folder, with the caller's environment, and with
#       the root and each folder of FOLDERS (separated by colons) at the same
#       paths as outside, written to as here. For the compilers of a build
#       against the root, which its tool-chain file names
#       (cmake/toolchains/debian11.cmake);
#   scripts/debian-root.sh RELEASE reachable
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
release="${1:-}"
shift || true
debian_source_name="debian$release-root"

# The libraries the builds against the Debian 11 root compile and link
# against, in each architecture they are built for: the framework's (X11's
# headers alone: it opens those libraries at run time), lilv's and soxr's
# for coriel-render.
build_libraries=(libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev
    libxinerama-dev libxrandr-dev libxrender-dev
    zlib1g-dev libpng-dev libjpeg-dev libsoxr-dev liblilv-dev)

# release_recipe: the suite, the packages and the extra mmdebstrap options of
# the release asked for.
extra_options=()
case "$release" in
    13)
        suite=trixie
        # The DAW musicians have on Debian 13, the audio editor (LV2 only) with a
        # virtual X server (a session's /tmp is private, so the tests' display is out
        # of its sight), lilv's tools as LV2 hosts find plug-ins, man for the tool's page.
        packages=(ardour audacity xvfb lilv-utils man-db) ;;
    11)
        suite=bullseye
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
        extra_options=(--architectures=amd64,arm64
            --customize-hook='cp -a /usr/include/hwy /usr/include/CLI "$1/usr/include/" && mkdir -p "$1/usr/share/cmake" && cp -a /usr/share/cmake/CLI11 "$1/usr/share/cmake/"'" # $header_packages") ;;
    *)
        echo "usage: $0 13|11 COMMAND... (see the top of this script)" >&2
        exit 2 ;;
esac

root="$cache_root/debian$release-root"
sessions="$cache_root/debian$release-sessions"
# Downloaded packages, kept across roots and sessions.
archives="$cache_root/debian$release-archives"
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
    local options=(--variant=minbase ${extra_options[@]+"${extra_options[@]}"} "--include=${packages[*]}" --skip=essential/unlink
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
        echo "$debian_source_name: mmdebstrap is missing (scripts/setup.sh --hosts installs it)" >&2
        return 1
    }
    rm -rf --one-file-system "$root"
    mkdir -p "$archives"
    echo "$debian_source_name: making a Debian $release root from $mirror (mmdebstrap)" >&2
    if ! retry mmdebstrap_into "$building" "${options[@]}" "$suite" "$building" "${sources[@]}" >&2; then
        rm -rf --one-file-system "$building"
        return 1
    fi
    echo "$recipe" >"$building/.coriel-root"
    mv "$building" "$root"
    echo "$debian_source_name: made in $((SECONDS - began)) s ($(du -sh --one-file-system "$root" | cut -f1))" >&2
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
        echo "$debian_source_name: closing $session, left open by an interrupted run" >&2
        close_session "$session"
    done
}

open_session() {
    local owner="$1" shared="$2" session="$sessions/$1"
    [ -f "$stamp" ] || { echo "$debian_source_name: no root made; run prepare first" >&2; return 1; }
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
    [ -f "$stamp" ] || { echo "$debian_source_name: no root made; run prepare first" >&2; return 1; }
    # The folders last, over the private /tmp too.
    local mounts=(--overlay-src "$root" --tmp-overlay / --proc /proc --dev /dev --tmpfs /tmp --ro-bind "$root" "$root")
    local IFS=:
    for folder in $folders; do
        [ -z "$folder" ] || mounts+=(--bind "$folder" "$folder")
    done
    exec bwrap "${mounts[@]}" --die-with-parent --chdir "$PWD" "$@"
}

reachable() {
    local release_file status=77
    release_file="$(mktemp)"
    if /usr/lib/apt/apt-helper -o Acquire::http::Timeout=30 -o Acquire::Retries=0 \
        download-file "$(mirror_uri)/dists/$suite/Release" "$release_file" >/dev/null 2>&1; then
        status=0
    fi
    rm -f "$release_file"
    return $status
}

if [ "$(id -u)" -ne 0 ]; then
    echo "$debian_source_name: needs root (mmdebstrap, the session's mount)" >&2
    exit 77
fi
usage="usage: $0 $release prepare | reachable | open OWNER SHARED | run SESSION COMMAND... | close SESSION | enter FOLDERS COMMAND..."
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
