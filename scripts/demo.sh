#!/usr/bin/env bash
# Sets up what is missing, builds, and shows the bridge at work on this
# computer alone: an emulated launch monitor plays a few shots, the bridge
# finds it and forwards every shot to a listener that speaks GSPro's protocol.
# Everything stays on loopback (127.0.0.1).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
SHOTS=${SHOTS:-3}

bash scripts/setup.sh
echo "demo: building"
cmake --preset default >/dev/null
cmake --build --preset default --target sevrin-bridge dravix-emulator sim-listener >/dev/null
BIN=$ROOT/build/bin

WORK=$(mktemp -d)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# The bridge may change the PC's addresses when it has the right to; the demo
# never lets it (root keeps every other right).
NO_NET_ADMIN=()
if [ "$(id -u)" -eq 0 ]; then
  NO_NET_ADMIN=(setpriv --bounding-set=-net_admin --inh-caps=-net_admin --)
fi

wait_for() {  # wait_for FILE TEXT SECONDS
  local deadline=$((SECONDS + $3))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

cd "$WORK"
"$BIN/sim-listener" --sim gspro --port 0 >listener.log 2>&1 & PIDS+=($!)
wait_for listener.log "listening on 127.0.0.1:" 10 || { cat listener.log; exit 1; }
SIM_PORT=$(grep -o 'listening on 127.0.0.1:[0-9]*' listener.log | head -1 | cut -d: -f2)

"$BIN/dravix-emulator" --ws-port 0 --shots "$SHOTS" --shot-interval-ms 1000 >emulator.log 2>&1 & PIDS+=($!)
wait_for emulator.log "discovery on" 10 || { cat emulator.log; exit 1; }

echo "demo: simulator listener on 127.0.0.1:$SIM_PORT, launch monitor emulator on 127.0.0.1:18000"
"${NO_NET_ADMIN[@]}" "$BIN/sevrin-bridge" --discovery-target 127.0.0.1 --sim-port "$SIM_PORT" \
  >bridge.log 2>&1 & BRIDGE=$!
PIDS+=($BRIDGE)

status=0
if wait_for emulator.log "all shots sent" $((SHOTS * 2 + 20)) &&
   wait_for listener.log "\"ShotNumber\":" 10; then
  sleep 0.5
else
  status=1
fi

kill -TERM "$BRIDGE"
wait "$BRIDGE" || status=1

echo
echo "--- the launch monitor (emulated) ---"
grep -v 'RetDevLiveEth' emulator.log || true
echo
echo "--- the bridge ---"
grep -v '^time duration = ' bridge.log || true
echo
echo "--- what the simulator received ---"
cat listener.log
echo
balls=$(grep -c '"ContainsBallData":true' listener.log || true)
echo "demo: $balls of $SHOTS shots arrived at the simulator"
[ "$balls" -eq "$SHOTS" ] || status=1
exit $status
