#!/usr/bin/env bash
# The release archive for distributions other than Debian's: from a build
# folder, a .tar.gz holding one folder of the archive's name with
#
#   install.sh          installs for the user, or as root for every user, and uninstalls (scripts/archive-install.sh)
#   payload.sha256      the SHA-256 of every file it installs, which install.sh checks and records
#   vst3/               the VST3 bundle
#   vst3-presets/       its factory presets, <maker>/<plug-in>/<name>.vstpreset
#   lv2/                the LV2 bundle and its presets' bundle
#   bin/coriel-render   the render tool, man/coriel-render.1.gz its manual page
#   doc/                the user manual with its pictures
#
# taken from where the build lays them out (its bundles, presets, tool and
# manual page, the binaries stripped as the Debian package's are). The archive
# is deterministic: names sorted, owner and group 0, every mode set here, every
# time the source date (SOURCE_DATE_EPOCH, else the last commit's), gzip
# without a name or time; the same build gives the same bytes.
#
#   scripts/archive.sh BUILD_DIR OUTPUT.tar.gz     prints OUTPUT's path
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR OUTPUT.tar.gz" >&2; exit 2; }
build_dir="$(cd "$1" && pwd)"
output="$2"
name="$(basename "$output" .tar.gz)"
[ "$name.tar.gz" = "$(basename "$output")" ] || { echo "archive: $output does not end in .tar.gz" >&2; exit 2; }

source_date="${SOURCE_DATE_EPOCH:-$(git -C "$repo_root" log -1 --format=%ct)}"
strip_tool="$(sed -n 's/^CMAKE_STRIP:FILEPATH=//p' "$build_dir/CMakeCache.txt")"

# only_one WHAT PATTERN...: the one path the pattern matches in the build.
only_one() {
    local what="$1"
    shift
    if [ $# -ne 1 ] || [ ! -e "$1" ]; then
        echo "archive: $build_dir holds no single $what ($*)" >&2
        exit 1
    fi
    echo "$1"
}
artefacts="$build_dir/Coriel_artefacts/Release"
vst3_bundle="$(only_one "VST3 bundle" "$artefacts"/VST3/*.vst3)"
lv2_bundle="$(only_one "LV2 bundle" "$artefacts"/LV2/*.lv2)"
lv2_presets="$(only_one "LV2 preset bundle" "$build_dir"/lv2-presets/*.lv2)"
vst3_presets="$(only_one "folder of VST3 presets" "$build_dir/presets")"
render="$(only_one "coriel-render" "$build_dir/tools/render/coriel-render")"
man_page="$(only_one "manual page" "$build_dir/package-files/coriel-render.1.gz")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
top="$work/$name"
mkdir -p "$top/vst3" "$top/lv2" "$top/bin" "$top/man" "$top/doc"
cp -R "$vst3_bundle" "$top/vst3/"
cp -R "$vst3_presets" "$top/vst3-presets"
cp -R "$lv2_bundle" "$lv2_presets" "$top/lv2/"
cp "$render" "$top/bin/"
cp "$man_page" "$top/man/"
cp "$repo_root/docs/manual.md" "$top/doc/"
cp -R "$repo_root/docs/manual" "$top/doc/"
cp "$repo_root/scripts/archive-install.sh" "$top/install.sh"

# A preset bundle whose manifest names a preset it lacks would list presets
# that fail to load: each .ttl the manifest refers to must be there.
while IFS= read -r preset; do
    preset="${preset//%20/ }"
    [ -f "$top/lv2/$(basename "$lv2_presets")/${preset//%25/%}" ] || {
        echo "archive: $lv2_presets names $preset, which it does not hold" >&2
        exit 1
    }
done < <(sed -n 's/^\trdfs:seeAlso <\(.*\)> \.$/\1/p' "$lv2_presets/manifest.ttl")

# The modules and the tool as the package has them, without their symbol tables.
while IFS= read -r -d '' binary; do
    "$strip_tool" "$binary"
done < <(find "$top/vst3" "$top/lv2" "$top/bin" -type f \( -name '*.so' -o -path '*/bin/*' \) -print0)

# Modes of their own: programs and modules executable, the rest readable.
find "$top" -type d -exec chmod 0755 {} +
find "$top" -type f -exec chmod 0644 {} +
find "$top" -type f \( -name '*.so' -o -path "$top/bin/*" -o -path "$top/install.sh" \) -exec chmod 0755 {} +

# What install.sh installs: all but itself and the manual, which stays here.
(cd "$top" && find . -type f ! -path ./install.sh ! -path './doc/*' -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) >"$work/payload.sha256"
mv "$work/payload.sha256" "$top/payload.sha256"

mkdir -p "$(dirname "$output")"
LC_ALL=C tar --create --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$source_date" \
    --format=gnu -C "$work" "$name" | gzip -9n >"$output.partial"
mv "$output.partial" "$output"
echo "$(cd "$(dirname "$output")" && pwd)/$(basename "$output")"
