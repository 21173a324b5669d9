#!/usr/bin/env bash
# Builds the plug-in in each format this system's hosts load (CMakeLists.txt
# names them: VST3 and LV2 on Linux, VST3 and AU on macOS) and installs each
# whole bundle into the user's folder for its format: ~/.vst3 and ~/.lv2 on
# Linux; ~/Library/Audio/Plug-Ins/VST3 and .../Components on macOS. The
# factory presets go where hosts look for a user's presets: the .vstpreset
# files in folders of the maker and the plug-in under ~/.vst3/presets on
# Linux and ~/Library/Audio/Presets on macOS, and the LV2 preset bundle into
# ~/.lv2. Then renders the built-in demo through the VST3 bundle with
# coriel-render and writes its report (pictures of the stereo image) into
# build/demo-report.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# The plug-in's name (which names its bundles) and this system's formats, as
# CMakeLists.txt states them once.
cmake_setting() {
    sed -n "s/^set($1 \(.*\))\$/\1/p" "$repo_root/CMakeLists.txt"
}
product_name="$(cmake_setting CORIEL_PRODUCT_NAME | tr -d '"')"
formats="$(cmake_setting "CORIEL_FORMATS_$(uname -s)")"
if [ -z "$product_name" ] || [ -z "$formats" ]; then
    echo "install: CMakeLists.txt no longer sets CORIEL_PRODUCT_NAME or CORIEL_FORMATS_$(uname -s)" >&2
    exit 1
fi

"$repo_root/scripts/setup.sh"
configure native
format_targets=()
for format in $formats; do
    format_targets+=("Coriel_$format")
done
build native ${format_targets[@]+"${format_targets[@]}"} coriel-render coriel_presets
build_dir="$(build_folder native)"

artefacts="$build_dir/Coriel_artefacts/Release"
install_bundle() {
    local bundle="$1" destination="$2"
    mkdir -p "$destination"
    rm -rf "${destination:?}/$(basename "$bundle")"
    cp -R "$bundle" "$destination/"
    echo "Installed $destination/$(basename "$bundle")"
}

for format in $formats; do
    case "$format:$(uname -s)" in
        VST3:Darwin) install_bundle "$artefacts/VST3/$product_name.vst3" "$HOME/Library/Audio/Plug-Ins/VST3" ;;
        VST3:*)      install_bundle "$artefacts/VST3/$product_name.vst3" "$HOME/.vst3" ;;
        AU:*)        install_bundle "$artefacts/AU/$product_name.component" "$HOME/Library/Audio/Plug-Ins/Components" ;;
        LV2:*)       install_bundle "$artefacts/LV2/$product_name.lv2" "$HOME/.lv2"
                     install_bundle "$build_dir/lv2-presets/$product_name Presets.lv2" "$HOME/.lv2" ;;
    esac
done

case "$(uname -s)" in
    Darwin) preset_destination="$HOME/Library/Audio/Presets" ;;
    *)      preset_destination="$HOME/.vst3/presets" ;;
esac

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
