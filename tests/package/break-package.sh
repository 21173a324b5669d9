#!/usr/bin/env bash
# Makes a deliberately broken copy of a package, to show that the package
# test (package-test.sh) catches what users would meet:
#   missing-preset  the first factory preset left out
#   bundle-path     the bundle in /usr/lib/vst, where no VST3 host looks
#   dependency      libsoxr0, which coriel-render links, left out of Depends
#   leftover        an installation script that leaves a file in the bundle,
#                   which removing the package does not take away
# Usage: break-package.sh PACKAGE.deb KIND BROKEN.deb
# broken-packages-test.sh (Package.CatchesEachBrokenPackage) hands each kind
# to the package test: package-test.sh --package BROKEN.deb.
set -euo pipefail
deb="$1" kind="$2" broken="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

dpkg-deb -R "$deb" "$work/root"
case "$kind" in
    missing-preset)
        preset="$(find "$work/root/usr/share/vst3/presets" -name '*.vstpreset' | sort | head -n 1)"
        rm "$preset"
        grep -vF "${preset#"$work"/root/}" "$work/root/DEBIAN/md5sums" >"$work/md5sums" || true
        mv "$work/md5sums" "$work/root/DEBIAN/md5sums" ;;
    bundle-path)
        mv "$work/root/usr/lib/vst3" "$work/root/usr/lib/vst"
        sed -i 's| usr/lib/vst3/| usr/lib/vst/|' "$work/root/DEBIAN/md5sums" ;;
    dependency)
        sed -i -E '/^Depends:/ s/(, )?libsoxr0[^,]*//' "$work/root/DEBIAN/control"
        grep -q '^Depends:.*libsoxr0' "$work/root/DEBIAN/control" && { echo "break-package: libsoxr0 is still in Depends" >&2; exit 1; } ;;
    leftover)
        bundle="$(cd "$work/root" && find usr/lib/vst3 -mindepth 1 -maxdepth 1 -name '*.vst3')"
        printf '#!/bin/sh\nset -e\ntouch "/%s/Contents/scan-cache"\n' "$bundle" >"$work/root/DEBIAN/postinst"
        chmod 755 "$work/root/DEBIAN/postinst" ;;
    *)
        echo "break-package: no way to break a package called '$kind' (missing-preset, bundle-path, dependency, leftover)" >&2
        exit 2 ;;
esac
# gzip at its fastest: the faults are in what the package holds, and xz,
# dpkg-deb's default, takes most of the time of making a copy.
dpkg-deb --root-owner-group -Zgzip -z1 -b "$work/root" "$broken" >/dev/null
echo "$broken"
