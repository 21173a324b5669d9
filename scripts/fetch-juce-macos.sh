#!/usr/bin/env bash
# The macOS side of scripts/fetch-juce.sh, which hands over to it there: macOS
# has no apt, so JUCE comes from CORIEL_JUCE_DIR when that is set, and
# otherwise from JUCE's own public git repository (a shallow clone of the
# tag common.sh names), with our own patches applied as there, into the same
# cache folder the Debian side fills. Prints the tree's path. Idempotent: a
# complete tree in the cache that carries our present patches is reused as it
# is.
#
# Written for the bash 3.2 and the BSD tools that macOS ships.
set -euo pipefail

# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
juce_tag="$juce_version"
juce_repository="https://github.com/juce-framework/JUCE.git"
tree="$cache_root/juce-$juce_tag"

if [ -n "${CORIEL_JUCE_DIR:-}" ]; then
    if [ ! -d "$CORIEL_JUCE_DIR/modules/juce_audio_processors" ]; then
        echo "fetch-juce: CORIEL_JUCE_DIR ($CORIEL_JUCE_DIR) is not a JUCE source tree" >&2
        exit 1
    fi
    echo "$CORIEL_JUCE_DIR"
    exit 0
fi

if [ -f "$tree/.complete" ] && [ "$(cat "$tree/.complete")" = "$(juce_patch_set)" ]; then
    echo "$tree"
    exit 0
fi

if ! command -v git >/dev/null 2>&1; then
    echo "fetch-juce: git is missing; it comes with the Xcode command-line tools: xcode-select --install" >&2
    exit 1
fi

# A clone that stops half-way leaves only the partial folder behind; the
# cache's tree appears complete or not at all. A connection that stalls for
# half a minute counts as offline.
partial="$cache_root/juce-$juce_tag.partial"
mkdir -p "$cache_root"
rm -rf "$partial"
if ! git -c advice.detachedHead=false -c http.lowSpeedLimit=1000 -c http.lowSpeedTime=30 \
        clone --quiet --depth 1 --branch "$juce_tag" "$juce_repository" "$partial" >&2; then
    rm -rf "$partial"
    echo "fetch-juce: JUCE $juce_tag is not in $tree and cloning tag $juce_tag of $juce_repository failed (is this Mac offline?)" >&2
    echo "fetch-juce: run this again online, or set CORIEL_JUCE_DIR=/path/to/JUCE to a JUCE 8 source tree you have" >&2
    exit 1
fi

apply_juce_patches "$partial"
rm -rf "$tree"
mv "$partial" "$tree"
echo "$tree"
