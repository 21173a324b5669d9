#!/usr/bin/env bash
# Builds the plug-in in each format this system's hosts load (CMakeLists.txt
# names them: VST3 and LV2 on Linux, VST3 and AU on macOS) and installs each
# whole bundle into the user's folder for its format: ~/.vst3 and ~/.lv2 on
# Linux; ~/Library/Audio/Plug-Ins/VST3 and .../Components on macOS. The
# factory presets go where hosts look for a user's presets: the .vstpreset
# files in folders of the maker and the plug-in under ~/.vst3/presets on
# Linux and ~/Library/Audio/Presets on macOS, and the LV2 preset bundle into
# ~/.lv2. The folders are the install rules' (cmake/Install.cmake, the
# component "user"). Then renders the built-in demo through the VST3 bundle
# with coriel-render and writes its report (pictures of the stereo image)
# into build/demo-report.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

"$repo_root/scripts/setup.sh"
configure native
build native coriel_user_files
build_dir="$(build_folder native)"
cmake --install "$build_dir" --component user --prefix "$HOME"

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
