#!/usr/bin/env bash
# Builds the bridge (default preset) and the benchmarks (build-bench), then
# measures on loopback and prints a table; the figures go to bench/results.json.
# Takes about four minutes (two one-minute idle CPU runs). Uses the fixed
# discovery ports 18000/19000: nothing else may run the bridge meanwhile.
# Options are passed to the driver, e.g. scripts/bench.sh --idle-seconds 10
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default --target sevrin-bridge
if [ ! -f build-bench/build.ninja ]; then
  cmake -S bench -B build-bench -G Ninja >/dev/null
fi
cmake --build build-bench --target bridge_bench codec_bench history_bench

build-bench/codec_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out=build-bench/micro.json --benchmark_out_format=json >/dev/null
# The session page's server over a 100,000-row shot log (printed, not in the table).
build-bench/history_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
build-bench/bridge_bench --micro build-bench/micro.json --json bench/results.json "$@"
