#!/usr/bin/env bash
# Runs one Windows program under Wine with the Windows build's own prefix.
# Used by CMake as the emulator of the cross build (tests and test discovery).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
export WINEPREFIX=${WINEPREFIX:-${SEVRIN_WINDOWS_BUILD_DIR:-$ROOT/build-windows}/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "wine-run: no Wine prefix at $WINEPREFIX (run scripts/setup-windows.sh)" >&2
  exit 1
fi
# Wine derives a file's DACL from its POSIX mode: with the usual umask every
# new file would grant Everyone read. A user's own Windows folders are
# private; so are the files made here.
umask 077
exec wine "$@"
