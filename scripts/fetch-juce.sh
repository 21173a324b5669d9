#!/usr/bin/env bash
# Obtains JUCE from Debian's source package (trixie; the version is in
# common.sh), with Debian's patches and then our own applied, into a cache
# folder, and prints its path.
# Idempotent: a complete tree in the cache that carries our present patches is
# reused as it is.
#
# The mirror is the one this machine's apt already uses; a private sources
# list and private apt state keep the system's own apt setup untouched.
set -euo pipefail

# macOS has no apt: JUCE comes from CORIEL_JUCE_DIR or JUCE's own git repository there.
if [ "$(uname -s)" = Darwin ]; then
    exec bash "$(dirname "$0")/fetch-juce-macos.sh"
fi

# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
tree="$cache_root/juce-$juce_version"

if [ -f "$tree/.complete" ] && [ "$(cat "$tree/.complete")" = "$(juce_patch_set)" ]; then
    echo "$tree"
    exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
debian_source_prepare fetch-juce trixie

debian_source_unpack "juce=$juce_debian_version" "$tree"
apply_juce_patches "$tree"
echo "$tree"
