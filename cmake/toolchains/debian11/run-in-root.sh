#!/usr/bin/env bash
# A program of the Debian 11 root, the one this file is linked to under its
# name (gcc, g++, aarch64-linux-gnu-g++, pkg-config), run in the root
# (scripts/debian-root.sh debian11 enter) with the sources, the cache folder, the
# build folder, the compiler cache's temporary folder and CMake's own modules
# (its compiler checks compile them) at their own paths, so that a build's
# paths mean the same inside as outside.
repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)"
folders="$repo_root:${CORIEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolv-coriel}"
[ -z "${CORIEL_BUILD_DIR:-}" ] || folders="$folders:$(dirname "$CORIEL_BUILD_DIR")"
# The compiler cache's own temporary folder, where it has the compiler write
# what it then reads back.
if command -v ccache >/dev/null; then
    ccache_temporary="$(ccache --get-config temporary_dir)"
    mkdir -p "$ccache_temporary" && folders="$folders:$ccache_temporary"
fi
for cmake_modules in "$(dirname "$(command -v cmake)")"/../share/cmake-*; do
    [ -d "$cmake_modules" ] && folders="$folders:$(cd "$cmake_modules" && pwd)"
done
exec "$repo_root/scripts/debian-root.sh" debian11 enter "$folders" "$(basename "$0")" "$@"
