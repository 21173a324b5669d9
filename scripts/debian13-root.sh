#!/usr/bin/env bash
# The Debian 13 root the package is proven in (scripts/debian-root.sh, the
# root debian13): the same commands, prepare, open, run, close and reachable.
exec "$(dirname "$0")/debian-root.sh" debian13 "$@"
