#!/usr/bin/env bash
# Sets up what is missing, builds and runs the whole suite: the default build
# and the Debian package made from it (checked), then AddressSanitizer+UBSan,
# then ThreadSanitizer. The fault soak runs once, in the default build; then
# a short fuzz smoke of every fuzz target; then the Windows build (mingw-w64)
# and its tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

run_preset() {
  local preset=$1
  shift
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" "$@"
}

run_preset default
echo "=== package: the Debian package from the default build, checked"
bash scripts/check-package.sh
run_preset asan --label-exclude soak
run_preset tsan --label-exclude soak

echo "=== fuzz smoke"
bash scripts/fuzz.sh 20

echo "=== windows: cross build, tests under Wine"
bash scripts/test-windows.sh
