#!/usr/bin/env bash
# A portable build on another Debian release, in a session of its root
# (scripts/debian-root.sh): the corpus of tests/sameness, rendered there by
# the portable build's own corpus host (its VST3 bundle, session by session)
# and its coriel-render, must equal the native build's renders here, file
# for file (tests/sameness/same-samples.sh, the session as the "emulator");
# and where the root has jalv (Debian 11), jalv on JACK's dummy driver runs
# the portable LV2 bundle with control values from its command line
# (tests/hosts/jalv.sh, run inside the session).
#
# in-root.sh RELEASE BUILD_DIR NATIVE_CORPUS_HOST NATIVE_RENDER NATIVE_LV2_BUNDLE PORTABLE_CORPUS_HOST PORTABLE_RENDER LV2_BUNDLE URI PRODUCT_NAME
# BUILD_DIR is the portable build's folder, shared with the session (the
# programs and bundles in it, at the same paths inside). Skipped (exit 77)
# without root rights, or where the root is not made and Debian's registry
# does not answer.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
root_script="$repo/scripts/debian-root.sh"
release="$1"
build_dir="$2"
native_host="$3"
native_render="$4"
native_lv2_bundle="$5"
portable_host="$6"
portable_render="$7"
lv2_bundle="$8"
uri="$9"
product="${10}"

if [ "$(id -u)" -ne 0 ]; then
    echo "in-root: a root file system needs root rights; skipped"
    exit 77
fi
began=$SECONDS
if ! "$root_script" "debian$release" prepare >/dev/null; then
    "$root_script" "debian$release" reachable || { echo "in-root: no Debian $release root, and Debian's registry does not answer; skipped"; exit 77; }
    echo "FAIL: no Debian $release root could be made"
    exit 1
fi

# What the session sees of this machine: the build folder, where the work
# folder goes too (the comparison's own temporary folder, TMPDIR).
work="$(mktemp -d "$build_dir/in-debian$release.XXXXXX")"
session="$("$root_script" "debian$release" open $$ "$build_dir")" || { rm -rf "$work"; echo "FAIL: cannot open a session of the Debian $release root"; exit 1; }
trap '"$root_script" "debian$release" close "$session"; rm -rf "$work"' EXIT
in_session=("$root_script" "debian$release" run "$session")
# shellcheck disable=SC2016 # expanded by the session's shell
echo "in-root: a session of the Debian $release root ($((SECONDS - began)) s): $("${in_session[@]}" sh -c '. /etc/os-release; echo "$PRETTY_NAME"'), $("${in_session[@]}" ldd --version | head -n 1)"

status=0
TMPDIR="$work" bash "$repo/tests/sameness/same-samples.sh" "$native_host" "$native_render" "$portable_host" "$portable_render" \
    "${in_session[@]}" || status=1

# The LV2 bundle, loaded there through lilv by the portable coriel-render,
# renders what the native coriel-render makes of the native LV2 here.
"$native_host" inputs "$work/inputs" >/dev/null || status=1
input="$work/inputs/noise-48000.wav"
"$native_render" "$input" "$work/native-lv2.wav" --plugin "$native_lv2_bundle" >"$work/native.log" 2>&1 || { cat "$work/native.log"; status=1; }
if "${in_session[@]}" "$portable_render" "$input" "$work/portable-lv2.wav" --plugin "$lv2_bundle" >"$work/portable.log" 2>&1 \
    && cmp "$work/native-lv2.wav" "$work/portable-lv2.wav"; then
    echo "in-root: the LV2 bundle renders there what the native LV2 renders here"
else
    echo "FAIL: the LV2 bundle's render there differs from the native LV2's here, or failed:"
    cat "$work/portable.log"
    status=1
fi

if "${in_session[@]}" sh -c 'command -v jalv && command -v jackd' >/dev/null; then
    # The test's scripts, where the session sees them.
    mkdir "$work/daw"
    cp "$repo/tests/hosts/jalv.sh" "$repo/tests/hosts/jack-dummy.sh" "$work/daw/"
    # The session has its own /dev/shm already: no need for the script's own.
    "${in_session[@]}" env CORIEL_OWN_SHM=1 bash "$work/daw/jalv.sh" "$lv2_bundle" "$uri" "$product" || status=1
fi
echo "in-root: Debian $release took $((SECONDS - began)) s"
exit "$status"
