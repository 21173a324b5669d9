#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: the compiler tool
# chain, the system libraries JUCE links on Linux, the render tool's libsoxr
# and CLI11, Highway's headers (the signal path's SIMD kernels), LV2's headers
# (lv2-dev: the LV2 layer is built on them; it also brings LV2's schema
# check, lv2_validate), lilv's library (liblilv-dev: the tests' own LV2
# host), GoogleTest, Google Benchmark, Xvfb, clang with its sanitizer and
# libFuzzer runtimes (and llvm-symbolizer for their reports), valgrind (the
# LV2 host table's leak check), help2man and lintian for the Debian package
# (coriel-render's manual page, Debian's package checker), then fetches JUCE
# (scripts/fetch-juce.sh).
# With --hosts (scripts/test.sh) also the real hosts the tests run: Ardour,
# Audacity (which hosts LV2 alone in Debian), jalv with JACK (LV2's
# reference host, on JACK's dummy driver; its Qt host embeds the panel only
# with Qt's X11 extras, which suil merely recommends) and what pictures its
# window (xwininfo, xwd, ImageMagick's compare); MusE (LV2 only, on JACK, with
# jack_rec and jack_transport from jackd2); a window manager (openbox) and
# xdotool, through which the tests drive hosts' own windows with real X
# events, as a user's keys and mouse reach them; sordi (the schema check's Turtle
# reader), lilv's tools (lv2ls finds LV2 plug-ins as hosts do; lv2apply),
# the other command-line LV2 hosts (lv2file, ecasound, lv2proc, GStreamer's
# lv2 element with gst-launch-1.0), and mmdebstrap and bubblewrap (the
# Debian 13 root the package is proven in is made by the one and run in the
# other: scripts/debian13-root.sh).
# With --arm64 (scripts/test-arm64.sh) also the arm64 cross compilers, qemu's
# user-mode emulator and the arm64 copies of the libraries the build links,
# installed beside the machine's own (Debian multiarch); and qemu's static
# emulator registered with the kernel's binfmt_misc for arm64 programs, which
# the arm64 root (scripts/debian-root.sh) is made and run with (and
# arch-test, with which mmdebstrap checks that they run).
# Idempotent: packages already present are not reinstalled.
set -euo pipefail

# macOS has no apt: there the set-up checks what a Mac build needs instead.
if [ "$(uname -s)" = Darwin ]; then
    exec bash "$(dirname "$0")/setup-macos.sh"
fi

# What the plug-in, coriel-render and the tests build against: for this
# machine, and for arm64 with --arm64.
linked_libraries=(
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev
    libxinerama-dev libxrandr-dev libxrender-dev libxtst-dev
    zlib1g-dev libpng-dev libjpeg-dev
    libsoxr-dev libgtest-dev libhwy-dev
    liblilv-dev
)
register_arm64=0
packages=(
    build-essential cmake pkg-config ccache dpkg-dev
    shellcheck valgrind
    "${linked_libraries[@]}"
    libbenchmark-dev
    xvfb xauth fonts-dejavu-core
    libcli11-dev
    lv2-dev
    clang-14 libclang-rt-14-dev llvm-14
    help2man lintian
)
for option in "$@"; do
    case "$option" in
        --hosts) packages+=(ardour audacity muse sordi lilv-utils jalv libqt5x11extras5 jackd2 lv2file ecasound lv2proc gstreamer1.0-plugins-bad gstreamer1.0-tools x11-apps x11-utils xdotool openbox imagemagick mmdebstrap bubblewrap) ;;
        --arm64)
            # libstdc++6:arm64 puts the C++ library where the emulated
            # programs' multiarch loader looks; the cross tool chain's own
            # copy stays the link-time one.
            packages+=(g++-aarch64-linux-gnu qemu-user qemu-user-static arch-test libstdc++6:arm64 "${linked_libraries[@]/%/:arm64}")
            register_arm64=1 ;;
        *) echo "setup: unknown option $option (--hosts, --arm64)" >&2; exit 2 ;;
    esac
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# Other package work on the machine (an unattended upgrade, a second set-up)
# holds apt's locks for a while: wait for them instead of failing.
apt_wait=(-o DPkg::Lock::Timeout=600)

# Multiarch: arm64 is added as a foreign architecture of dpkg. Debian's own
# sources serve it; a source that serves only amd64 just skips it.
if [[ " ${packages[*]} " == *":arm64 "* ]] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
    echo "setup: adding arm64 as a foreign architecture (multiarch)" >&2
    ${sudo_cmd[@]+"${sudo_cmd[@]}"} dpkg --add-architecture arm64
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}" >&2
    ${sudo_cmd[@]+"${sudo_cmd[@]}"} apt-get "${apt_wait[@]}" update -q >&2
    # One transaction: an arm64 library needs its amd64 twin at the same
    # version, so the install may upgrade the machine's own copies with it.
    ${sudo_cmd[@]+"${sudo_cmd[@]}"} env DEBIAN_FRONTEND=noninteractive apt-get "${apt_wait[@]}" install -y -q --no-install-recommends ${missing[@]+"${missing[@]}"} >&2
fi

# binfmt_misc: the kernel hands an arm64 program to qemu, as if it were one
# of this machine's, also inside a root of another architecture. The package
# leaves that to systemd or binfmt-support, and neither registers it where
# systemd is not PID 1 (CI machines, containers); so the entry it ships for
# systemd-binfmt is written here as systemd-binfmt would. Its flags hold
# "F": the kernel opens the emulator now, so it runs in a root that has no
# copy of it (mmdebstrap's, bwrap's).
register_binfmt() {
    local name="$1" entries=/proc/sys/fs/binfmt_misc
    [ ! -e "$entries/$name" ] || return 0
    [ -e "$entries/register" ] || ${sudo_cmd[@]+"${sudo_cmd[@]}"} mount -t binfmt_misc binfmt_misc "$entries"
    echo "setup: registering $name with the kernel's binfmt_misc" >&2
    grep -v '^#' "/usr/lib/binfmt.d/$name.conf" | ${sudo_cmd[@]+"${sudo_cmd[@]}"} tee "$entries/register" >/dev/null
}
[ "$register_arm64" = 0 ] || register_binfmt qemu-aarch64

"$(dirname "$0")/fetch-juce.sh" >/dev/null
