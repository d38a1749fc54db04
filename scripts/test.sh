#!/usr/bin/env bash
# Sets up what is missing, builds and runs the whole suite: the default build,
# then AddressSanitizer+UBSan, then ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

run_preset() {
  local preset=$1
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset"
}

run_preset default
run_preset asan
run_preset tsan
