#!/usr/bin/env bash
# Obtains JUCE 8.0.6 from Debian's source package (juce 8.0.6+ds-2, trixie),
# with Debian's patches applied, into a cache folder, and prints its path.
# Idempotent: a complete tree in the cache is reused as it is.
#
# The mirror is the one this machine's apt already uses; a private sources
# list and private apt state keep the system's own apt setup untouched.
set -euo pipefail

# macOS has no apt: JUCE comes from CORIEL_JUCE_DIR or JUCE's own git repository there.
if [ "$(uname -s)" = Darwin ]; then
    exec bash "$(dirname "$0")/fetch-juce-macos.sh"
fi

juce_version="8.0.6+ds-2"
cache_root="${CORIEL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolv-coriel}"
tree="$cache_root/juce-8.0.6"

if [ -f "$tree/.complete" ]; then
    echo "$tree"
    exit 0
fi

mirror_uri() {
    # First http(s) URI of the Debian archive proper (not the security archive)
    # in the machine's apt configuration, deb822 or one-line style.
    local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list)
    local uri
    uri=$(cat "${files[@]}" 2>/dev/null \
        | grep -v '^\s*#' \
        | grep -oE 'https?://[^ ]+' \
        | grep -vE 'security|nodesource|google' \
        | grep -E '/debian/?$' | head -n 1 || true)
    [ -n "$uri" ] || { echo "fetch-juce: no Debian mirror found in the apt configuration" >&2; exit 1; }
    echo "${uri%/}"
}

apt_dir="$cache_root/apt"
mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$cache_root/src"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
echo "deb-src [signed-by=$keyring] $(mirror_uri) trixie main" > "$apt_dir/sources.list"

apt_opts=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State=$apt_dir/state"
    -o "Dir::State::status=/var/lib/dpkg/status"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Get::List-Cleanup=0"
)

retry() {
    local attempt
    for attempt in 1 2 3 4 5 6; do
        "$@" && return 0
        echo "fetch-juce: attempt $attempt failed, retrying" >&2
        sleep $((attempt * 3))
    done
    return 1
}

retry apt-get "${apt_opts[@]}" -q update >&2

# apt-get source downloads into the current folder; files that already
# arrived are kept and not fetched again on a retry.
cd "$cache_root/src"
retry apt-get "${apt_opts[@]}" -q -y --download-only source "juce=$juce_version" >&2
rm -rf "$cache_root/src/unpacked"
dpkg-source -x "$(ls juce_8.0.6+ds-2.dsc)" "$cache_root/src/unpacked" >&2

rm -rf "$tree"
mv "$cache_root/src/unpacked" "$tree"
touch "$tree/.complete"
echo "$tree"
