#!/usr/bin/env bash
# Configures, builds and runs the Windows tests: a mingw-w64 cross build in
# build-windows, its tests under Wine. Extra arguments go to ctest
# (for example -R platform).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
cd "$ROOT"
JOBS=${SEVRIN_JOBS:-2}

scripts/setup-windows.sh

export WINEPREFIX="$ROOT/build-windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

# One persistent Wine server for the whole run (test discovery while building
# included): without it every program pays Wine's start-up again. Files are
# made by the server, so its umask decides their DACL (see wine-run.sh).
umask 077
wineserver -p
# Ended however the run ends: an interrupted run must not leave the server
# and Wine's services behind.
trap 'wineserver -k 2>/dev/null || true' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
# The first program starts Wine's own services, which stay with the server:
# they must not hold a test's output pipe open, or ctest waits on them.
wineboot >/dev/null 2>&1 </dev/null

launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
nice -n 10 cmake --preset windows "${launcher[@]}" >/dev/null
nice -n 10 cmake --build --preset windows -j "$JOBS"
ctest --preset windows "$@"
# The zip golfers download: its contents, and that its bridge starts.
scripts/check-zip.sh
# The setup golfers run: installs, its bridge starts, uninstalls without a trace.
scripts/check-installer.sh
# The Windows bridge against the Linux emulator and listener, on loopback.
scripts/e2e-windows.sh
# Discovery never through a gateway, in a namespace with its own wineserver.
scripts/netns-windows.sh
# The desktop app's window under Wine on a virtual X screen.
scripts/window-windows.sh
