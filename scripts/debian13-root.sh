#!/usr/bin/env bash
# The Debian 13 root the package's tests run in: scripts/debian-root.sh 13
# (prepare, open, run, close, reachable; see there).
exec "$(dirname "$0")/debian-root.sh" 13 "$@"
