#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan) in build-fuzz and runs each
# for a while: scripts/fuzz.sh [SECONDS per target, default 60] [TARGET...]
# Findings are written to build-fuzz/findings/<target>/; the script fails on any.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_device_protocol fuzz_udp_body fuzz_e6_messages fuzz_address_config fuzz_settings_file
    fuzz_frp_inbound fuzz_gspro_replies)
fi

if [ ! -f build-fuzz/build.ninja ]; then
  # Line tables are enough for the findings' stack traces and build faster.
  CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
fi
cmake --build build-fuzz --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
  seeds=fuzz/corpus/$target
  work=build-fuzz/corpus/$target
  findings=build-fuzz/findings/$target
  mkdir -p "$work" "$findings"
  echo "=== $target: ${seconds}s"
  log=build-fuzz/$target.log
  status=0
  # New inputs go to the scratch corpus; the committed seeds stay as they are.
  build-fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=4096 -print_final_stats=1 -artifact_prefix="$findings/" "$work" "$seeds" \
    >"$log" 2>&1 || status=$?
  grep -E "^stat::number_of_executed_units|^Done" "$log" || true
  if [ "$status" -ne 0 ] || [ -n "$(ls -A "$findings")" ]; then
    tail -40 "$log" >&2
    echo "$target: failed (exit $status); findings in $findings, log in $log" >&2
    exit 1
  fi
done
