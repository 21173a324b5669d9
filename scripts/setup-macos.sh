#!/usr/bin/env bash
# The macOS side of scripts/setup.sh, which hands over to it there. macOS has
# no apt and nothing here installs anything: it checks for what the build
# needs (the Xcode command-line tools, CMake 3.25 or later, pkg-config,
# libsoxr, CLI11, GoogleTest and Highway), names whatever is missing with the command
# that installs it, and then obtains JUCE (scripts/fetch-juce.sh).
#
# Written for the bash 3.2 and the BSD tools that macOS ships.
set -euo pipefail

# What is missing, one line each, and the Homebrew packages among it: plain
# strings, as bash 3.2 counts an empty array as unset under set -u.
missing=""
brew_install=""

lacks() {
    missing="$missing
setup:   - $1"
    [ -z "${2:-}" ] || brew_install="$brew_install $2"
}

# xcode-select and xcrun are part of macOS itself; what they find (the
# compiler, the SDK, git) comes with the command-line tools.
if ! command -v xcode-select >/dev/null 2>&1; then
    lacks "xcode-select, which every macOS has in /usr/bin: is /usr/bin on PATH?"
elif ! xcode-select -p >/dev/null 2>&1; then
    lacks "the Xcode command-line tools (xcode-select -p finds none): xcode-select --install"
elif ! command -v xcrun >/dev/null 2>&1; then
    lacks "xcrun, which every macOS has in /usr/bin: is /usr/bin on PATH?"
elif ! xcrun --find clang++ >/dev/null 2>&1; then
    lacks "a C++ compiler (xcrun --find clang++ finds none): xcode-select --install"
fi

# 3.25 reads the build's presets (CMakePresets.json, version 6).
cmake_needed_minor=25
cmake_version=$(cmake --version 2>/dev/null | head -n 1 | sed -E 's/^cmake version ([0-9]+)\.([0-9]+).*/\1 \2/' || true)
read -r cmake_major cmake_minor <<<"${cmake_version:-}" || true
case "${cmake_major:-x}${cmake_minor:-x}" in
    *[!0-9]*)
        lacks "CMake 3.$cmake_needed_minor or later: brew install cmake" cmake ;;
    *)
        if [ "$cmake_major" -lt 3 ] || { [ "$cmake_major" -eq 3 ] && [ "$cmake_minor" -lt "$cmake_needed_minor" ]; }; then
            lacks "CMake 3.$cmake_needed_minor or later (this one is $cmake_major.$cmake_minor): brew upgrade cmake"
        fi ;;
esac

if ! command -v pkg-config >/dev/null 2>&1; then
    lacks "pkg-config, which finds libsoxr, CLI11, GoogleTest and Highway: brew install pkg-config" pkg-config
else
    pkg-config --exists soxr || lacks "libsoxr, the resampler of coriel-render: brew install libsoxr" libsoxr
    pkg-config --exists CLI11 || lacks "CLI11, the command-line parser of coriel-render: brew install cli11" cli11
    pkg-config --exists gtest || lacks "GoogleTest, for the test suite: brew install googletest" googletest
    pkg-config --exists libhwy || lacks "Highway, the SIMD library of the signal path: brew install highway" highway
fi

if [ -n "$missing" ]; then
    echo "setup: this Mac lacks what the build needs:$missing" >&2
    case "$brew_install" in
        " "*" "*) echo "setup: the Homebrew ones at once: brew install$brew_install" >&2 ;;
    esac
    if [ -n "$brew_install" ] && ! command -v brew >/dev/null 2>&1; then
        echo "setup: Homebrew itself (the brew command) is missing too: install it first, as its home page shows" >&2
    fi
    exit 1
fi

# Only the bundle is universal; what links Homebrew's libraries (built for
# this Mac alone) is built for this Mac alone too.
echo "setup: the plug-in bundle is built universal (arm64 and x86_64, macOS 11 or later); coriel-render and the tests for this Mac's own $(uname -m), with Homebrew's libraries as they are" >&2

"$(dirname "$0")/fetch-juce.sh" >/dev/null
