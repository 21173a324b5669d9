#!/usr/bin/env bash
# The SIMD paths built against a newer Highway than the machine's: Debian 13's,
# whose targets are not the same (on x86_64 its baseline is SSE2, not one
# lane; it knows instruction sets 1.0.3 does not). Fetches its source package
# into the cache folder, builds the in-process suite against its headers
# (build-highway) and runs it: every compiled path must be named, chosen by a
# check of its own or be the baseline, and give the same bits as the scalar
# formulas and the reference circuits. Not part of CI: it compiles the whole
# plug-in once more.
#   scripts/test-newer-highway.sh
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"

highway_debian_version=1.2.0-2
headers="$cache_root/highway-${highway_debian_version%-*}"

"$repo_root/scripts/setup.sh"
if [ ! -f "$headers/.complete" ]; then
    # shellcheck source=debian-source.sh
    source "$repo_root/scripts/debian-source.sh"
    debian_source_prepare test-newer-highway trixie
    debian_source_unpack "highway=$highway_debian_version" "$headers"
fi

configure highway -DCORIEL_HWY_INCLUDE_DIR="$headers"
build highway coriel_tests
began=$SECONDS
"$(build_folder highway)/tests/inprocess/coriel_tests" --gtest_brief=1
report_time tests highway "$began"
