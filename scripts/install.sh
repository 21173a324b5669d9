#!/usr/bin/env bash
# Builds the plug-in and installs the whole .vst3 bundle into the user's VST3
# folder: ~/.vst3 on Linux, ~/Library/Audio/Plug-Ins/VST3 on macOS.
set -euo pipefail
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh"
configure
build Coriel_VST3

bundle_name="TOLV Coriel Stereo.vst3"
bundle="$build_dir/Coriel_artefacts/Release/VST3/$bundle_name"

case "$(uname -s)" in
    Darwin) destination="$HOME/Library/Audio/Plug-Ins/VST3" ;;
    *)      destination="$HOME/.vst3" ;;
esac

mkdir -p "$destination"
rm -rf "${destination:?}/$bundle_name"
cp -R "$bundle" "$destination/"
echo "Installed $destination/$bundle_name"
