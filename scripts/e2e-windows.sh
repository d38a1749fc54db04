#!/usr/bin/env bash
# End-to-end check of the Windows bridge: sevrin-bridge.exe under Wine finds
# the Linux emulator on loopback and hands readiness and one shot to the Linux
# GSPro listener with the exact texts; Ctrl-C then ends it with status 0 and
# nothing on stderr but Wine's refusal of the host address. Run by
# scripts/test-windows.sh on its Wine server; alone it needs the prefix that
# script made.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
WIN_BIN="$ROOT/build-windows/bin"
LINUX_BIN="$ROOT/build/bin"
export WINEPREFIX=${WINEPREFIX:-$ROOT/build-windows/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

fail() {
  echo "e2e-windows: $*" >&2
  exit 1
}

[ -x "$WIN_BIN/sevrin-bridge.exe" ] || fail "no $WIN_BIN/sevrin-bridge.exe (build the windows preset)"
if [ ! -x "$LINUX_BIN/dravix-emulator" ] || [ ! -x "$LINUX_BIN/sim-listener" ]; then
  nice -n 10 cmake --preset default >/dev/null
  nice -n 10 cmake --build build --target dravix-emulator sim-listener -j "${SEVRIN_JOBS:-2}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sevrin-e2e-win.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_RUNTIME_DIR="$work/run" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Waits (up to a minute: Wine and a busy machine start slowly) until the
# command succeeds; says what it waited for when it gives up.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 600); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  fail "gave up waiting for $what"
}
has_line() { grep -q -- "$2" "$1" 2>/dev/null; }

# The listener's own status lines and GSPro's heartbeats are not shot traffic.
messages() {
  grep -v -e '^listening on ' -e '^client connected$' -e '^client disconnected$' \
    -e '^stopping on ' -e '^sent ' -e '"IsHeartBeat":true' "$work/listener.out" || true
}
message_count_is() { [ "$(messages | wc -l)" -ge "$1" ]; }

(cd "$work" && exec "$LINUX_BIN/sim-listener" --sim gspro --port 0) \
  >"$work/listener.out" 2>"$work/listener.err" &
pids+=($!)
wait_for "the listener" has_line "$work/listener.out" '^listening on 127\.0\.0\.1:'
port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/listener.out" | head -n1)

cat >"$work/shots.jsonl" <<'EOF'
{"Type":"Ball","Data":{"ShotID":"7","Speed_kph":"241.5","Azimuth_deg":"-1.5","Launch_deg":"12.25","TotalSpin_rpm":"3000","BackSpin_rpm":"2958","SideSpin_rpm":"-500","FlightCarry_meters":"200"}}
{"Type":"Club","Data":{"Smash":"1.45","Speed_kph":"161","FaceToTarget":"2","FaceToPath":"1","WavePath":"1.25","AttackAngle":"-3.5","Lie":"0.5","Loft":"14.75","CloseRate":"1250","hitLocX_mm":"3","hitLocY_mm":"-2"}}
EOF
(cd "$work" && exec "$LINUX_BIN/dravix-emulator" --ws-port 0 --shots-file shots.jsonl \
  --shot-interval-ms 300 --heartbeat-ms 250) >"$work/emulator.out" 2>"$work/emulator.err" &
pids+=($!)
wait_for "the emulator's discovery" has_line "$work/emulator.out" 'discovery on'

# Wine's sockets live in wineserver, in this namespace: discovery stays on loopback.
bridge=(wine "$WIN_BIN/sevrin-bridge.exe" --discovery-target 127.0.0.1 --simulator gspro
  --sim-port "$port")
if [ "$(id -u)" -eq 0 ]; then
  bridge=(setpriv --bounding-set=-net_admin --inh-caps=-net_admin -- "${bridge[@]}")
fi
(cd "$work" && umask 077 && exec "${bridge[@]}") >"$work/bridge.out" 2>"$work/bridge.err" </dev/null &
bridge_pid=$!
pids+=("$bridge_pid")

wait_for "all shots sent" has_line "$work/emulator.out" 'all shots sent'
wait_for "three messages at the listener" message_count_is 3

expected=$(cat <<'EOF'
{"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"LaunchMonitorBallDetected":true},"ShotNumber":1,"Units":"Yards"}
{"APIversion":"1","BallData":{"BackSpin":2958.0,"CarryDistance":218.72265625,"HLA":-1.5,"SideSpin":-500.0,"Speed":150.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0,"VLA":12.25},"DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":false},"ShotNumber":7,"Units":"Yards"}
{"APIversion":"1","ClubData":{"AngleOfAttack":-3.5,"ClosureRate":1250.0,"FaceToTarget":-2.0,"HorizontalFaceImpact":0.0,"Lie":0.5,"Loft":14.75,"Path":1.25,"Speed":100.0,"SpeedAtImpact":0.0,"VerticalFaceImpact":0.0},"DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":true},"ShotNumber":7,"Units":"Yards"}
EOF
)
got=$(messages)
if [ "$got" != "$expected" ]; then
  echo "e2e-windows: the listener got other messages than expected:" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi
if [ -s "$work/listener.err" ]; then
  fail "the listener wrote to stderr: $(head -n1 "$work/listener.err")"
fi

kill -INT "$bridge_pid"
status=0
wait "$bridge_pid" || status=$?
[ "$status" -eq 0 ] || fail "the bridge ended with status $status after Ctrl-C"
# Wine counts every user as an administrator, so the bridge tries its
# temporary host address; Wine's AddIPAddress refuses every address with 50
# (ERROR_NOT_SUPPORTED) and the bridge runs on after that one line. Any
# other line on stderr is a fault.
wine_refusal='添加IP地址失败，错误代码: 50'
# A redirected stream gets the lines in code page 936 (GBK).
iconv -f GBK -t UTF-8 <"$work/bridge.err" | tr -d '\r' >"$work/bridge.err.lines" ||
  fail "the bridge's stderr is not GBK text"
if grep -v -x -F -e "$wine_refusal" "$work/bridge.err.lines" | grep -q .; then
  fail "the bridge wrote to stderr: $(grep -v -x -F -e "$wine_refusal" "$work/bridge.err.lines" | head -n1)"
fi
[ "$(grep -c -x -F -e "$wine_refusal" "$work/bridge.err.lines" || true)" -le 1 ] ||
  fail "the bridge reported the refused address more than once"
echo "e2e-windows: readiness and one shot reached GSPro; the bridge stopped cleanly"
