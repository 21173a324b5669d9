# shellcheck shell=bash disable=SC2034 # its variables are for the scripts that source it
# Shared by the build, install and test scripts: where the build lives, how it
# is configured and built, and how its tests are run. Sourced, not run; also by
# macOS's bash 3.2.

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${CORIEL_JOBS:-$(nproc 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)}"
# Also for builds that CMake starts itself: the framework's juceaide, built
# while each build folder is configured, would otherwise compile one file at
# a time.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}"

# What is fetched or built once and kept outside the repository: JUCE, the
# VST3 SDK and its validator.
cache_root="${CORIEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolv-coriel}"
# The framework's version: a git tag of JUCE's own repository (macOS), and
# Debian's source package of the same release.
juce_version="8.0.6"
juce_debian_version="$juce_version+ds-2"
# Our own mends to the framework, a patch each (scripts/juce-patches, each
# saying what it mends and why), applied wherever the framework is fetched.
# A cached tree records the set it carries, so a changed set makes it afresh.
juce_patches=("$repo_root"/scripts/juce-patches/*.patch)
juce_patch_set() {
    cat "${juce_patches[@]}" | cksum | cut -d' ' -f1
}
apply_juce_patches() {
    local patch_file
    for patch_file in "${juce_patches[@]}"; do
        patch -d "$1" -p1 --forward --quiet < "$patch_file" >&2 || return 1
    done
    juce_patch_set > "$1/.complete"
}

# ccache keys on paths relative to this folder, so clones and build folders
# share hits; and not on the folder a file is compiled in, which debug line
# tables name (the framework's juceaide, the sanitizer builds): a build in a
# fresh folder or another clone still finds them.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$repo_root")}"
export CCACHE_NOHASHDIR=true

# Each build is a configure preset of CMakePresets.json (native, asan, tsan,
# arm64, highway), which states its compilers, flags and options.

# build_folder PRESET: the preset's build folder, as the preset names it; with
# CORIEL_BUILD_DIR set, that folder for the native build and one beside it,
# "$CORIEL_BUILD_DIR-PRESET", for each other. Needs CMake: scripts ask for it
# after scripts/setup.sh.
build_folder() {
    if [ -z "${CORIEL_BUILD_DIR:-}" ]; then
        cmake -D PRESET="$1" -P "$repo_root/cmake/ConfigureBuildFolder.cmake"
    elif [ "$1" = native ]; then
        echo "$CORIEL_BUILD_DIR"
    else
        echo "$CORIEL_BUILD_DIR-$1"
    fi
}

# configure PRESET [CMake options...]: configures the preset's build folder;
# the options carry what is found on the machine (the validator, the headers
# of another Highway).
configure() {
    local preset="$1"
    shift
    local juce_arg=()
    [ -n "${CORIEL_JUCE_DIR:-}" ] && juce_arg=(-DCORIEL_JUCE_DIR="$CORIEL_JUCE_DIR")
    # The ${a[@]+...} form: bash before 4.4 (macOS has 3.2) counts an empty array as unset.
    cmake --preset "$preset" -S "$repo_root" -B "$(build_folder "$preset")" ${juce_arg[@]+"${juce_arg[@]}"} "$@" >/dev/null
}

# Each build and each test run ends with a line "time: build|tests NAME N s"
# on stderr: .ci/run adds them up into the builds' and the tests' shares.
report_time() {
    echo "time: $1 $2 $((SECONDS - $3)) s" >&2
}

# build PRESET [TARGET...]: the targets named, or everything, in the preset's build folder.
build() {
    local dir began=$SECONDS status=0
    dir="$(build_folder "$1")"
    shift
    if [ $# -gt 0 ]; then
        cmake --build "$dir" -j "$jobs" --target "$@" || status=$?
    else
        cmake --build "$dir" -j "$jobs" || status=$?
    fi
    report_time build "${dir##*/}" "$began"
    return $status
}

# in_display COMMAND...: runs a program on a virtual X display of its own
# (Xvfb), for windows on machines without a screen or kept off the desktop.
in_display() {
    xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
}

# run_tests PRESET NAME [ctest options...]: the tests of the preset's build,
# with the output of each failing one. The results go to a JUnit report,
# NAME.xml, in CORIEL_JUNIT_DIR when it is set (.ci/run counts them from
# there), else in the build folder. On Linux the tests get a virtual display
# (the editor tests open windows); a Mac runs them on its own.
run_tests() {
    local dir name="$2" began=$SECONDS status=0
    dir="$(build_folder "$1")"
    shift 2
    local report="${CORIEL_JUNIT_DIR:-$dir}/$name.xml"
    local display=()
    [ "$(uname -s)" = Darwin ] || display=(in_display)
    ${display[@]+"${display[@]}"} ctest --test-dir "$dir" --output-on-failure --output-junit "$report" "$@" || status=$?
    report_time tests "$name" "$began"
    return $status
}
