#!/usr/bin/env bash
# Installs what building and testing need on Debian 12: the compiler tool
# chain, the system libraries JUCE links on Linux, the render tool's libsoxr
# and CLI11, GoogleTest, Google Benchmark, Xvfb, and clang with its sanitizer
# and libFuzzer runtimes (and llvm-symbolizer for their reports), help2man
# and lintian for the Debian package (coriel-render's manual page, Debian's
# package checker), then fetches JUCE (scripts/fetch-juce.sh).
# With --hosts (scripts/test.sh) also Ardour, the DAW the tests render through.
# Idempotent: packages already present are not reinstalled.
set -euo pipefail

# macOS has no apt: there the set-up checks what a Mac build needs instead.
if [ "$(uname -s)" = Darwin ]; then
    exec bash "$(dirname "$0")/setup-macos.sh"
fi

packages=(
    build-essential cmake pkg-config ccache dpkg-dev
    shellcheck
    libasound2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev
    libxinerama-dev libxrandr-dev libxrender-dev
    zlib1g-dev libpng-dev libjpeg-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth fonts-dejavu-core
    libsoxr-dev libcli11-dev
    clang-14 libclang-rt-14-dev llvm-14
    help2man lintian
)
if [ "${1:-}" = --hosts ]; then
    packages+=(ardour)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    echo "setup: installing ${missing[*]}" >&2
    ${sudo_cmd[@]+"${sudo_cmd[@]}"} apt-get update -q >&2
    DEBIAN_FRONTEND=noninteractive ${sudo_cmd[@]+"${sudo_cmd[@]}"} apt-get install -y -q --no-install-recommends ${missing[@]+"${missing[@]}"} >&2
fi

"$(dirname "$0")/fetch-juce.sh" >/dev/null
