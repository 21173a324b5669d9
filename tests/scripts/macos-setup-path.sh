#!/usr/bin/env bash
# The README's two commands as a Mac runs them, played on this machine: a
# stand-in `uname` answers Darwin; the PATH holds only tools a Mac has too
# (nothing of apt or dpkg, no GNU nproc) and stand-ins for the Mac's own
# (xcode-select, xcrun, a cmake that stops at configuring, pkg-config, an
# offline git); home, cache and build folders are scratch ones; no network.
#
# Each scenario names the script, how far the Mac is set up ("fresh": no
# command-line tools, CMake, pkg-config or libraries; "ready": all there),
# what CORIEL_JUCE_DIR holds, any other setting of the stand-ins, the exit
# code it must end with and the texts its output must contain (';' between).
#
# shellcheck disable=SC2016 # the stand-ins' bodies are scripts of their own, expanded when they run
set -euo pipefail

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

scenarios=(
    "fetch-juce, offline, no JUCE|scripts/fetch-juce.sh|fresh|-|-|1|clone --quiet --depth 1 --branch 8.0.6 https://github.com/juce-framework/JUCE.git @CACHE/juce-8.0.6.partial;(is this Mac offline?);set CORIEL_JUCE_DIR=/path/to/JUCE"
    "fetch-juce, JUCE given|scripts/fetch-juce.sh|fresh|@JUCE|-|0|@JUCE"
    "fetch-juce, given folder is no JUCE|scripts/fetch-juce.sh|fresh|@SCRATCH|-|1|is not a JUCE source tree"
    "install, fresh Mac|scripts/install.sh|fresh|@JUCE|-|1|xcode-select --install;brew install cmake;brew install pkg-config;brew install cmake pkg-config;Homebrew itself (the brew command) is missing too"
    "install, CMake too old|scripts/install.sh|ready|@JUCE|FIXTURE_CMAKE=3.20.1|1|CMake 3.25 or later (this one is 3.20): brew upgrade cmake"
    "install, no libsoxr or GoogleTest|scripts/install.sh|ready|@JUCE|FIXTURE_PKG_MISSING=soxr gtest|1|brew install libsoxr;brew install googletest;brew install libsoxr googletest"
    "install, offline, no JUCE|scripts/install.sh|ready|-|-|1|set CORIEL_JUCE_DIR=/path/to/JUCE"
    "install, JUCE given|scripts/install.sh|ready|@JUCE|-|42|cmake stand-in: --preset native -S @REPO -B @BUILD -DCORIEL_JUCE_DIR=@JUCE;cmake stand-in: --build @BUILD -j 2 --target coriel_user_files"
    "install, Apple silicon, native Homebrew|scripts/install.sh|ready|@JUCE|FIXTURE_ARCH=arm64|42|bundle is built universal (arm64 and x86_64, macOS 11 or later);the tests for this Mac's own arm64, with Homebrew's libraries as they are;--target coriel_user_files"
    "test, JUCE given|scripts/test.sh|ready|@JUCE|-|42|cmake stand-in: --preset native -S @REPO -B @BUILD -DCORIEL_JUCE_DIR=@JUCE;cmake stand-in: --build @BUILD -j 2 --target coriel_all_tests"
)

# --- the fixture --------------------------------------------------------------

juce="$scratch/JUCE"
mkdir -p "$juce/modules/juce_audio_processors"
touch "$juce/CMakeLists.txt"

# Tools a Mac has as well, linked one by one: nothing else of this machine shows.
common="$scratch/common"
mkdir -p "$common"
for tool in bash cat cp dirname head id ls mkdir mv rm sed sleep touch tr; do
    ln -s "$(command -v "$tool")" "$common/$tool"
done

stand_in() {
    printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$1"
    chmod +x "$1"
}

stand_in "$common/uname" 'case "${1:-}" in -m) echo "${FIXTURE_ARCH:-x86_64}" ;; *) echo Darwin ;; esac'
# An offline git that leaves a half-made clone behind, as one cut off mid-way would.
stand_in "$common/git" 'echo "git stand-in: $*" >&2
for target; do :; done
mkdir -p "$target/.git"
echo "fatal: unable to access '\''https://github.com/juce-framework/JUCE.git/'\'': Could not resolve host: github.com" >&2
exit 128'

# A Mac straight from the box: xcode-select and xcrun are there, nothing they would find.
fresh="$scratch/fresh"
mkdir -p "$fresh"
stand_in "$fresh/xcode-select" 'echo "xcode-select: error: unable to get active developer directory" >&2; exit 2'
stand_in "$fresh/xcrun" 'echo "xcrun: error: invalid active developer path" >&2; exit 1'

ready="$scratch/ready"
mkdir -p "$ready"
stand_in "$ready/xcode-select" 'echo /Library/Developer/CommandLineTools'
stand_in "$ready/xcrun" 'echo /Library/Developer/CommandLineTools/usr/bin/clang++'
stand_in "$ready/pkg-config" 'for missing in ${FIXTURE_PKG_MISSING:-}; do [ "$2" != "$missing" ] || exit 1; done'
# A cmake that configures nothing and stops the script when asked to build.
stand_in "$ready/cmake" 'if [ "$1" = --version ]; then echo "cmake version ${FIXTURE_CMAKE:-3.27.7}"; exit 0; fi
echo "cmake stand-in: $*" >&2
[ "$1" != --build ] || exit 42'

# --- the scenarios ------------------------------------------------------------

fill() {
    local text="$1"
    text="${text//@JUCE/$juce}"
    text="${text//@SCRATCH/$scratch}"
    text="${text//@CACHE/$scratch/cache}"
    text="${text//@BUILD/$scratch/build}"
    text="${text//@REPO/$repo_root}"
    echo "$text"
}

failed=0
for scenario in "${scenarios[@]}"; do
    IFS='|' read -r name script mac juce_dir setting want_exit want_texts <<<"$scenario"
    rm -rf "${scratch:?}/home" "${scratch:?}/cache" "${scratch:?}/build"
    mkdir -p "$scratch/home"

    settings=(HOME="$scratch/home" PATH="$common:$scratch/$mac" CORIEL_CACHE="$scratch/cache" CORIEL_BUILD_DIR="$scratch/build")
    [ "$juce_dir" = - ] || settings+=(CORIEL_JUCE_DIR="$(fill "$juce_dir")")
    [ "$setting" = - ] || settings+=("$setting")

    status=0
    env -i "${settings[@]}" "$common/bash" "$repo_root/$script" >"$scratch/output" 2>&1 || status=$?

    problems=()
    [ "$status" = "$want_exit" ] || problems+=("exit code $status, not $want_exit")
    IFS=';' read -r -a texts <<<"$(fill "$want_texts")"
    for text in "${texts[@]}"; do
        grep -qF -- "$text" "$scratch/output" || problems+=("no \"$text\"")
    done
    # Nothing reached for a tool a Mac lacks (apt-get, dpkg-query, nproc, ...),
    # nor asked of what only Linux builds.
    ! grep -q "command not found" "$scratch/output" || problems+=("a command a Mac lacks was called")
    ! grep -q "coriel_factory_tests" "$scratch/output" || problems+=("the Linux-only factory test was asked for")
    # A failed clone leaves nothing half-made in the cache.
    [ ! -e "$scratch/cache/juce-8.0.6.partial" ] || problems+=("a partial clone was left in the cache")

    if [ ${#problems[@]} -eq 0 ]; then
        echo "ok      $name"
    else
        failed=$((failed + 1))
        echo "FAILED  $name: ${problems[*]}"
        sed 's/^/        | /' "$scratch/output"
    fi
done

echo "${#scenarios[@]} scenarios, $failed failed"
[ "$failed" -eq 0 ]
