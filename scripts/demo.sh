#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the bridge against the emulated
# launch monitor and a simulator listener, all on loopback.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
echo "demo: the end-to-end demo is not built yet (it arrives with the bridge orchestrator)." >&2
exit 1
