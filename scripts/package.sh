#!/usr/bin/env bash
# Builds the Debian package (Linux): the bundle, coriel-render with its manual
# page, the factory presets, the README and the user manual, packed by CPack
# from the install rules of cmake/Package.cmake into build/package/, then
# checked by lintian, Debian's package checker, which must report no error.
# The package's path is the last line printed.
#
#   scripts/package.sh           set up, configure and build what the package holds, then pack
#   scripts/package.sh --built   only pack and check what the build folder holds (the tests)
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

if [ "${1:-}" != --built ]; then
    "$repo_root/scripts/setup.sh"
    configure native
    build native coriel_package_files
fi
build_dir="$(build_folder native)"

output="$build_dir/package"
rm -f "$output"/*.deb
(cd "$build_dir" && cpack -G DEB --config CPackConfig.cmake) >&2

packages=("$output"/*.deb)
if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
    echo "package: cpack made no single .deb in $output" >&2
    exit 1
fi

# Errors fail the package; warnings are shown (docs/building.md explains each one left).
echo "package: lintian ${packages[0]}" >&2
lintian --fail-on error --no-tag-display-limit "${packages[0]}" >&2
echo "${packages[0]}"
