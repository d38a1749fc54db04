#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12 (the mingw-w64 cross
# compiler with posix threads, and Wine to run the tests), then creates the
# Wine prefix the tests run in. Idempotent: when everything is present it only
# checks and exits quietly.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
BUILD_DIR=${SEVRIN_WINDOWS_BUILD_DIR:-$ROOT/build-windows}

# The one list of packages. Keep it sorted. Besides the cross compiler and
# Wine: the build tools, GoogleTest's sources and the header-only libraries
# that both builds share; the tools that draw the window's icon and logo; and
# the X server, fonts and tools of the window tests; NSIS for the installer.
PACKAGES=(
  ccache
  cmake
  fonts-wine
  fonts-wqy-zenhei
  g++-mingw-w64-x86-64-posix
  googletest
  icoutils
  imagemagick
  libboost-dev
  librsvg2-bin
  libwebsocketpp-dev
  ninja-build
  nlohmann-json3-dev
  nsis
  wine
  wine64
  x11-apps
  xdotool
  xvfb
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$pkg")
done

if [ ${#missing[@]} -ne 0 ]; then
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null 2>&1 || { echo "setup-windows: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    SUDO=(sudo)
  fi
  echo "setup-windows: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  echo "setup-windows: packages done"
fi

# The prefix lives in the build tree, so a clean build starts from a fresh one.
# gtest_discover_tests runs the test programs under Wine while building, so
# the prefix has to exist before the first build.
export WINEPREFIX="$BUILD_DIR/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "setup-windows: creating the Wine prefix in $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  wineboot --init
  # A crash must end the test, not wait on winedbg's dialog.
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null
  wineserver -w
  echo "setup-windows: prefix done"
fi
# Windows always lets a program make a window; Wine without a display does
# not, unless its null graphics driver stands in. sevrin-bridge.exe makes a
# hidden one for the end of the session, so the console tests need it. With a
# display (the window tests on Xvfb) X11 comes first. Also set in a prefix
# made before this line.
if ! grep -q '^"Graphics"="x11,null"' "$WINEPREFIX/user.reg" 2>/dev/null; then
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null </dev/null
  # The server that command started must be gone before a caller starts its
  # own persistent one (wineserver -p fails while another one runs).
  wineserver -w
fi
