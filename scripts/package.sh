#!/usr/bin/env bash
# Builds the release (Linux): the Debian package for amd64 and for arm64 (the
# bundle, coriel-render with its manual page, the factory presets, the README
# and the user manual, packed by CPack from the install rules of
# cmake/Package.cmake, each checked by lintian, Debian's package checker,
# which must report no error), and beside them the archives for other
# distributions, x86_64 and aarch64 (scripts/archive.sh), with SHA256SUMS of
# all four, in one folder, build/release/, whose path is the last line
# printed. Made again from the same builds, every file is the same bytes.
#
#   scripts/package.sh           set up, configure and build both architectures, pack everything
#   scripts/package.sh --built   only pack and check the .deb of what the build folder holds (the
#                                tests; CORIEL_BUILD_DIR names the folder); its path is the last line
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

# pack_deb BUILD_DIR: packs the build's package into BUILD_DIR/package with
# CPack, lintian checks it; prints its path.
pack_deb() {
    local output="$1/package"
    rm -f "$output"/*.deb
    (cd "$1" && cpack -G DEB --config CPackConfig.cmake) >&2

    local packages=("$output"/*.deb)
    if [ ${#packages[@]} -ne 1 ] || [ ! -f "${packages[0]}" ]; then
        echo "package: cpack made no single .deb in $output" >&2
        exit 1
    fi

    # Errors fail the package; warnings are shown (docs/building.md explains each one left).
    echo "package: lintian ${packages[0]}" >&2
    lintian --fail-on error --no-tag-display-limit "${packages[0]}" >&2
    echo "${packages[0]}"
}

if [ "${1:-}" = --built ]; then
    pack_deb "$(build_folder native)"
    exit 0
fi

# Only the folder goes to standard output.
"$repo_root/scripts/setup.sh" --arm64
configure native
build native coriel_package_files >&2
native_dir="$(build_folder native)"
configure arm64 -DCORIEL_NATIVE_BUILD_DIR="$native_dir"
build arm64 coriel_package_files >&2
arm64_dir="$(build_folder arm64)"

# What each archive is made from: a build folder of its architecture.
archive_input_x86_64="$native_dir"
archive_input_aarch64="$arm64_dir"

# Packed with every file's time the source date (CPack and scripts/archive.sh
# take it from here), so the same builds give the same bytes and SHA256SUMS;
# the builds themselves were made without it, as the tests' are.
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git -C "$repo_root" log -1 --format=%ct)}"
release="$native_dir/release"
rm -rf "$release"
mkdir -p "$release"
amd64_deb="$(pack_deb "$native_dir")"
cp "$amd64_deb" "$(pack_deb "$arm64_dir")" "$release/"
# The archives are named as the package is, its name and version as the .deb has them.
stem="$(dpkg-deb -f "$amd64_deb" Package)-$(dpkg-deb -f "$amd64_deb" Version)"
bash "$repo_root/scripts/archive.sh" "$archive_input_x86_64" "$release/$stem-linux-x86_64.tar.gz" >/dev/null
bash "$repo_root/scripts/archive.sh" "$archive_input_aarch64" "$release/$stem-linux-aarch64.tar.gz" >/dev/null
(cd "$release" && sha256sum -- *.deb *.tar.gz >SHA256SUMS)
echo "package: $(cd "$release" && ls)" >&2
echo "$release"
