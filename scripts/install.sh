#!/usr/bin/env bash
# Builds the plug-in and installs the whole .vst3 bundle into the user's VST3
# folder: ~/.vst3 on Linux, ~/Library/Audio/Plug-Ins/VST3 on macOS; and the
# factory presets where VST3 hosts look for a user's presets, in folders of
# the maker and the plug-in: ~/.vst3/presets on Linux, ~/Library/Audio/Presets
# on macOS. Then
# renders the built-in demo through the bundle with coriel-render and writes
# its report (pictures of the stereo image) into build/demo-report.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh"
# shellcheck disable=SC2119 # configure takes extra CMake options; the install needs none
configure
build Coriel_VST3 coriel-render coriel_presets

# The bundle is named after the plug-in, whose name CMakeLists.txt states once.
product_name="$(sed -n 's/^set(CORIEL_PRODUCT_NAME "\(.*\)")$/\1/p' "$repo_root/CMakeLists.txt")"
if [ -z "$product_name" ]; then
    echo "install: CMakeLists.txt no longer sets CORIEL_PRODUCT_NAME, the plug-in's name" >&2
    exit 1
fi
bundle_name="$product_name.vst3"
bundle="$build_dir/Coriel_artefacts/Release/VST3/$bundle_name"

case "$(uname -s)" in
    Darwin) destination="$HOME/Library/Audio/Plug-Ins/VST3"; preset_destination="$HOME/Library/Audio/Presets" ;;
    *)      destination="$HOME/.vst3"; preset_destination="$HOME/.vst3/presets" ;;
esac

mkdir -p "$destination"
rm -rf "${destination:?}/$bundle_name"
cp -R "$bundle" "$destination/"
echo "Installed $destination/$bundle_name"

# The build lays the presets out as hosts look for them: <maker>/<plug-in>/.
mkdir -p "$preset_destination"
cp -R "$build_dir/presets/." "$preset_destination/"
find "$build_dir/presets" -name '*.vstpreset' | sed "s|^$build_dir/presets|Installed $preset_destination|"

# The editor picture needs a display; a virtual one serves machines without
# one and keeps a desktop free of a window flashing up.
report_dir="$build_dir/demo-report"
render=("$build_dir/tools/render/coriel-render" --report "$report_dir")
if command -v xvfb-run >/dev/null; then
    in_display "${render[@]}"
else
    "${render[@]}"
fi
echo "Demo report: $report_dir/report.md"
