#!/usr/bin/env bash
# Installs the Debian 12 packages Sevrin needs to build, test and run.
# Idempotent: when everything is present it only checks and exits quietly.
set -euo pipefail

# The one list of packages. Keep it sorted.
PACKAGES=(
  appstream
  chromium
  chromium-driver
  clang
  cmake
  curl
  desktop-file-utils
  dpkg-dev
  g++
  googletest
  help2man
  imagemagick
  iproute2
  libbenchmark-dev
  libboost-system-dev
  libcap-dev
  libclang-rt-14-dev
  libgmock-dev
  libgtest-dev
  libnl-3-dev
  libnl-route-3-dev
  libssl-dev
  libwebsocketpp-dev
  lintian
  ninja-build
  nodejs
  nlohmann-json3-dev
  pkg-config
  procps
  qt6-base-dev
  qt6-svg-dev
  systemd
  xauth
  xvfb
)

missing=()
for pkg in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$pkg")
done

[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null 2>&1 || { echo "setup: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO=(sudo)
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
