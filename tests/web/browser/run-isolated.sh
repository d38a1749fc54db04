#!/bin/sh
# Runs the command in a network namespace of its own when that can be made
# (as root), with only loopback up; otherwise as it is. Inside it,
# SEVRIN_ISOLATED=1 lets a test add adapters of its own.
if [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 && unshare -n true 2>/dev/null; then
  exec unshare -n sh -c 'ip link set lo up && SEVRIN_ISOLATED=1 exec "$@"' sh "$@"
fi
exec "$@"
