# shellcheck shell=bash
# Shared by the build, install and test scripts: where the build lives and how
# it is configured. Sourced, not run; also by macOS's bash 3.2.

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${CORIEL_BUILD_DIR:-$repo_root/build}"
jobs="${CORIEL_JOBS:-$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)}"

# ccache keys on paths relative to this folder, so clones and build folders share hits.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$repo_root")}"

configure() {
    local juce_arg=()
    [ -n "${CORIEL_JUCE_DIR:-}" ] && juce_arg=(-DCORIEL_JUCE_DIR="$CORIEL_JUCE_DIR")
    # The ${a[@]+...} form: bash before 4.4 (macOS has 3.2) counts an empty array as unset.
    cmake -S "$repo_root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release ${juce_arg[@]+"${juce_arg[@]}"} "$@" >/dev/null
}

build() {
    cmake --build "$build_dir" -j "$jobs" --target "$@"
}
