# Fetching Debian source packages into the cache folder without touching the
# system's own apt setup: a private sources list pointing at the mirror this
# machine's apt already uses, private apt state and cache, and retries for the
# mirror's occasional spurious failures. Sourced, not run; the caller sets
# cache_root and calls debian_source_prepare with its name (for messages) and
# the suite to read.
# shellcheck shell=bash disable=SC2154 # cache_root is set by the sourcing script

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
    [ -n "$uri" ] || { echo "$debian_source_name: no Debian mirror found in the apt configuration" >&2; exit 1; }
    echo "${uri%/}"
}

retry() {
    local attempt
    for attempt in 1 2 3 4 5 6; do
        "$@" && return 0
        echo "$debian_source_name: attempt $attempt failed, retrying" >&2
        sleep $((attempt * 3))
    done
    return 1
}

# debian_source_prepare NAME SUITE: writes the private sources list, sets
# apt_dir and apt_opts, and updates the private package lists.
debian_source_prepare() {
    debian_source_name="$1"
    local suite="$2"
    apt_dir="$cache_root/apt"
    mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts" "$cache_root/src"
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    echo "deb-src [signed-by=$keyring] $(mirror_uri) $suite main" > "$apt_dir/sources.list"

    apt_opts=(
        -o "Dir::Etc::SourceList=$apt_dir/sources.list"
        -o "Dir::Etc::SourceParts=$apt_dir/parts"
        -o "Dir::State=$apt_dir/state"
        -o "Dir::State::status=/var/lib/dpkg/status"
        -o "Dir::Cache=$apt_dir/cache"
        -o "APT::Get::List-Cleanup=0"
    )

    retry apt-get "${apt_opts[@]}" -q update >&2
}

# debian_source_files PACKAGE=VERSION SUFFIX...: downloads only the files of
# the source package whose names end in one of the suffixes into
# $cache_root/src, each checked against the hash the signed index gives.
# For when the .dsc or the Debian tarball cannot be had but the upstream
# tarballs can; files already there and intact are kept.
debian_source_files() {
    local package="$1"
    shift
    local listing
    listing=$(retry apt-get "${apt_opts[@]}" -q --print-uris source "$package" | grep "^'") || return 1
    local suffix uri name hash
    for suffix in "$@"; do
        name=""
        # apt's listing: 'URI' NAME SIZE SHA256:HASH (the size is not needed).
        read -r uri name _ hash < <(awk -v s="$suffix" \
            'length($2) >= length(s) && substr($2, length($2) - length(s) + 1) == s' <<<"$listing" | head -n 1) || true
        [ -n "$name" ] || { echo "$debian_source_name: $package has no file ending in $suffix" >&2; return 1; }
        uri="${uri//\'/}"
        if [ -f "$cache_root/src/$name" ] \
            && [ "$(sha256sum "$cache_root/src/$name" | cut -d' ' -f1)" = "${hash#SHA256:}" ]; then
            continue
        fi
        rm -f "$cache_root/src/$name"
        retry /usr/lib/apt/apt-helper download-file "$uri" "$cache_root/src/$name" "$hash" >&2
    done
}

# debian_source_unpack NAME=VERSION TREE: downloads the source package (files
# that already arrived are kept on a retry), unpacks it with Debian's patches
# applied, and puts it at TREE, marked complete only once whole.
debian_source_unpack() {
    local package="$1" tree="$2" unpacked="$cache_root/src/${1%%=*}-unpacked"
    # apt-get source downloads into the current folder.
    (cd "$cache_root/src" && retry apt-get "${apt_opts[@]}" -q -y --download-only source "$package" >&2) || return 1
    rm -rf "$unpacked" "$tree"
    dpkg-source -x "$cache_root/src/${package%%=*}_${package#*=}.dsc" "$unpacked" >&2 || return 1
    mv "$unpacked" "$tree"
    touch "$tree/.complete"
}
