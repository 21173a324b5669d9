#!/usr/bin/env bash
# Obtains the VST3 SDK 3.7.10 from Debian's source package (vst3sdk
# 3.7.10.14+~4.13.3-4, trixie) into a cache folder, and prints its path.
# Idempotent: a complete tree in the cache is reused as it is.
#
# Only the upstream tarballs are fetched (the mirror does not always serve the
# .dsc and the Debian tarball, and the SDK's own sources are all the validator
# needs); each is unpacked where dpkg-source would put it: the main one at the
# top, the others into base/, cmake/, pluginterfaces/, public.sdk/, vstgui4/.
set -euo pipefail

sdk_version="3.7.10.14+~4.13.3"
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
tree="$cache_root/vst3sdk-3.7.10.14"

if [ -f "$tree/.complete" ]; then
    echo "$tree"
    exit 0
fi

source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"
debian_source_prepare fetch-vst3sdk trixie

# component tarball suffix -> folder in the SDK
components=(base:base cmake:cmake pluginterfaces:pluginterfaces public-sdk:public.sdk vstgui4:vstgui4)

suffixes=(.orig.tar.gz)
for c in "${components[@]}"; do
    suffixes+=(".orig-${c%%:*}.tar.gz")
done
debian_source_files "vst3sdk=$sdk_version-4" "${suffixes[@]}"

unpacked="$cache_root/src/vst3sdk-unpacked"
rm -rf "$unpacked"
mkdir -p "$unpacked"
tar -xzf "$cache_root/src/vst3sdk_$sdk_version.orig.tar.gz" -C "$unpacked" --strip-components=1
for c in "${components[@]}"; do
    mkdir -p "$unpacked/${c#*:}"
    tar -xzf "$cache_root/src/vst3sdk_$sdk_version.orig-${c%%:*}.tar.gz" -C "$unpacked/${c#*:}" --strip-components=1
done

rm -rf "$tree"
mv "$unpacked" "$tree"
touch "$tree/.complete"
echo "$tree"
