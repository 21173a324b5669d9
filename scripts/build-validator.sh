#!/usr/bin/env bash
# Builds the VST3 SDK's validator (the SDK fetched by scripts/fetch-vst3sdk.sh)
# into the cache folder and prints the program's path. Idempotent: a validator
# already built there is reused, so only the first run pays for the build.
#
# Only the validator target is built; the SDK's examples, utilities, hosting
# examples (its editor host needs gtkmm) and VSTGUI are switched off.
set -euo pipefail

sdk="$("$(dirname "${BASH_SOURCE[0]}")/fetch-vst3sdk.sh")"
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
out="$cache_root/vst3-validator-3.7.10.14"

if [ -x "$out/validator" ]; then
    echo "$out/validator"
    exit 0
fi

build="$cache_root/src/vst3-validator-build"
rm -rf "$build"
cmake -S "$sdk" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DSMTG_ENABLE_VSTGUI_SUPPORT=OFF \
    -DSMTG_ENABLE_VST3_PLUGIN_EXAMPLES=OFF \
    -DSMTG_ENABLE_VST3_HOSTING_EXAMPLES=OFF \
    -DSMTG_ADD_VST3_UTILITIES=OFF \
    -DSMTG_CREATE_PLUGIN_LINK=OFF \
    -DSMTG_RUN_VST_VALIDATOR=OFF >&2
cmake --build "$build" -j "$jobs" --target validator >&2

program=$(find "$build/bin" -type f -name validator -perm -u+x | head -n 1)
[ -n "$program" ] || { echo "build-validator: the build produced no validator" >&2; exit 1; }
mkdir -p "$out"
cp "$program" "$out/validator.partial"
mv "$out/validator.partial" "$out/validator"
rm -rf "$build"
echo "$out/validator"
