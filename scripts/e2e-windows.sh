#!/usr/bin/env bash
# End-to-end check of the Windows bridge: sevrin-bridge.exe under Wine finds
# the Linux emulator on loopback and hands readiness and one shot to the Linux
# listener of each simulator with the exact texts; Ctrl-C then ends it with
# status 0 and nothing on stderr but Wine's refusal of the host address. With
# GSPro it also follows a restart of the launch monitor, one of the simulator,
# and a launch monitor lost past the heartbeat timeout and then back. Run by
# scripts/test-windows.sh on its Wine server; alone it needs the prefix that
# script made and a running `wineserver -p` (started with the same TMPDIR:
# Wine keeps its server's socket there).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
cd "$ROOT"
WIN_BIN="$ROOT/build-windows/bin"
WIN_TESTS="$ROOT/build-windows/tests"
LINUX_BIN="$ROOT/build/bin"
export WINEPREFIX=${WINEPREFIX:-$ROOT/build-windows/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

fail() {
  echo "e2e-windows: $*" >&2
  exit 1
}

[ -x "$WIN_BIN/sevrin-bridge.exe" ] || fail "no $WIN_BIN/sevrin-bridge.exe (build the windows preset)"
[ -x "$WIN_TESTS/sevrin-window-probe.exe" ] || fail "no $WIN_TESTS/sevrin-window-probe.exe (build the windows preset)"
if [ ! -x "$LINUX_BIN/dravix-emulator" ] || [ ! -x "$LINUX_BIN/sim-listener" ] ||
  [ ! -x "$LINUX_BIN/frp-watch" ] || [ ! -x "$LINUX_BIN/frp-hub" ]; then
  nice -n 10 cmake --preset default >/dev/null
  nice -n 10 cmake --build build --target dravix-emulator sim-listener frp-watch frp-hub -j "${SEVRIN_JOBS:-2}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sevrin-e2e-win.XXXXXX")
listener_pid='' emulator_pid='' bridge_pid='' watch_pid='' listeners=0 emulators=0
# A failed run keeps its folder: the programs' own output says the rest.
cleanup() {
  local status=$? pid
  for pid in $bridge_pid $emulator_pid $listener_pid $watch_pid; do kill "$pid" 2>/dev/null || true; done
  for pid in $bridge_pid $emulator_pid $listener_pid $watch_pid; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" -eq 0 ]; then
    rm -rf "$work"
  else
    echo "e2e-windows: the programs' output is in $work" >&2
  fi
}
trap cleanup EXIT
# shellcheck source=test-lib.sh
. "$ROOT/scripts/test-lib.sh"
private_user_folders "$work"

# Between the polls of wait_for: give up at once when one of the programs has
# ended (the emulator, for one, when another holds the discovery port).
wait_check() {
  local what=$1
  check_running bridge "$bridge_pid" bridge_lines "$dir/bridge.err"
  check_running emulator "$emulator_pid" cat "$dir/emulator.err"
  check_running listener "$listener_pid" cat "$dir/listener.err"
}
# CHECK_RUNNING NAME PID SHOW-STDERR...
check_running() {
  local name=$1 pid=$2
  shift 2
  if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
    fail "${sim:+$sim: }the $name ended while waiting for $what: $("$@" | tail -n1)"
  fi
}
# At the end of a pipe, in place of grep -q: it reads to the end, so the
# writer never dies of SIGPIPE and fails the pipe (pipefail) after a match.
matches() { grep "$@" >/dev/null; }

# ---------------------------------------------------------------------------
SIMULATORS=(gspro e6 protee creativegolf)

# What each simulator must receive for the one shot of shots.jsonl, in order:
# readiness first, then the shot (for E6 and Creative Golf their logins and
# the listener's verdict on the credentials come before). The same texts as
# the Linux end-to-end tests.
expected_table() {
  cat <<'EOF'
gspro {"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"LaunchMonitorBallDetected":true,"LaunchMonitorIsReady":true},"ShotNumber":1,"Units":"Yards"}
gspro {"APIversion":"1","BallData":{"BackSpin":2958.0,"CarryDistance":218.72265625,"HLA":-1.5,"SideSpin":-500.0,"Speed":150.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0,"VLA":12.25},"ClubData":{"AngleOfAttack":-3.5,"ClosureRate":1250.0,"FaceToTarget":-2.0,"HorizontalFaceImpact":0.0,"Lie":0.5,"Loft":14.75,"Path":1.25,"Speed":100.0,"SpeedAtImpact":0.0,"VerticalFaceImpact":0.0},"DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":true,"ContainsClubData":true},"ShotNumber":7,"Units":"Yards"}
e6 {"Type":"Handshake"}
e6 challenge ok
e6 {"BallData":{"BackSpin":2958.0,"BallSpeed":150.0,"LaunchAngle":12.25,"LaunchDirection":-1.5,"SideSpin":-500.0,"SpinAxis":-9.594195365905762,"TotalSpin":3000.0},"Type":"SetBallData"}
e6 {"ClubData":{"ClubAngleFace":-2.0,"ClubAnglePath":1.0,"ClubHeadSpeed":100.0,"ClubHeadSpeedFPS":0.0},"Type":"SetClubData"}
e6 {"Type":"SendShot"}
protee {"protocol":"PROTEE","info":{"device":"EXT","units":"MPH"},"data":{"counter":"7","shotnumber":"7","clubspeed":"100.000000","clubface":"-2.000000","clubpath":"1.250000","sweetspot":"0","ballspeed":"150.000000","ballpath":"-1.500000","launchangle":"12.250000","backspin":"2958","sidespin":"-500","drag":"1.0"}}
creativegolf {"protocol":"CLIENT","AUTH":{"AppKey":"(hidden)","SensorName":"Dravix"}}
creativegolf app key ok
creativegolf {"protocol":"CLIENT","STATUS":{"BallState":true}}
creativegolf {"BALLDATA":{"AzimuthAngle":-1.5,"Backspin":2958,"BallSpeedMs":67.08333587646484,"LaunchAngle":12.25,"Sidespin":-500},"protocol":"CLIENT"}
creativegolf {"DELAYED_CLUBDATA":{"AttackAngle":-3.5,"ClubFace":-2.0,"ClubPath":1.25,"ClubSpeedMs":44.72222137451172,"DynamicLoft":14.75},"protocol":"CLIENT"}
EOF
}
expected_for() { expected_table | sed -n "s/^$1 //p"; }

# The device's shot: a Ball and its Club. Creative Golf gets fractional spins,
# which it must round.
ball_for() {
  local spins='"BackSpin_rpm":"2958","SideSpin_rpm":"-500"'
  [ "$1" = creativegolf ] && spins='"BackSpin_rpm":"2958.7","SideSpin_rpm":"-500.9"'
  echo '{"Type":"Ball","Data":{"ShotID":"7","Speed_kph":"241.5","Azimuth_deg":"-1.5","Launch_deg":"12.25","TotalSpin_rpm":"3000",'"$spins"',"FlightCarry_meters":"200"}}'
}
CLUB='{"Type":"Club","Data":{"Smash":"1.45","Speed_kph":"161","FaceToTarget":"2","FaceToPath":"1","WavePath":"1.25","AttackAngle":"-3.5","Lie":"0.5","Loft":"14.75","CloseRate":"1250","hitLocX_mm":"3","hitLocY_mm":"-2"}}'

# Test credentials for E6 and Creative Golf, read by the bridge from its
# working directory and by the listener through --settings.
SETTINGS='{"e6":{"developerId":"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0","developerKey":"00112233445566778899aabbccddeeff0011223344556677"},"creativeGolf":{"appKey":"0123456789ABCDEF","connectorKey":"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"}}'
# Every credential above, in each spelling it could leak in.
SECRETS=(0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0 00112233445566778899aabbccddeeff0011223344556677
  0123456789ABCDEF 000102030405060708090a0b0c0d0e0f 0F1E2D3C4B5A69788796A5B4C3D2E1F0)

GSPRO_HEARTBEAT='{"APIversion":"1","DeviceID":"Dravix","ShotDataOptions":{"ContainsBallData":false,"ContainsClubData":false,"IsHeartBeat":true,"LaunchMonitorIsReady":true},"ShotNumber":'
E6_PONG='{"Type":"Pong"}'

# ---------------------------------------------------------------------------
# The programs. Each simulator run works in a folder of its own ($dir).

# START_LISTENER SIM [PORT]: sets listener_out and port.
start_listener() {
  local sim=$1
  listener_out="$dir/listener.$((++listeners)).out"
  (cd "$dir" && exec "$LINUX_BIN/sim-listener" --sim "$sim" --port "${2:-0}" \
    --settings sevrin.json --ping-ms 200) >"$listener_out" 2>>"$dir/listener.err" &
  listener_pid=$!
  wait_for "the $sim listener" has_line "$listener_out" '^listening on 127\.0\.0\.1:'
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$listener_out" | head -n1)
}
stop_listener() {
  kill "$listener_pid"
  wait "$listener_pid" || true
  listener_pid=''
}

# START_EMULATOR ARGS...: its discovery on 127.0.0.1:18000, the bridge's
# target; sets emulator_out and ws_port.
start_emulator() {
  emulator_out="$dir/emulator.$((++emulators)).out"
  (cd "$dir" && exec "$LINUX_BIN/dravix-emulator" "$@") >"$emulator_out" 2>>"$dir/emulator.err" &
  emulator_pid=$!
  wait_for "the emulator's discovery" has_line "$emulator_out" 'discovery on'
  ws_port=$(sed -n 's|.*WebSocket on ws://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$emulator_out" | head -n1)
  [ -n "$ws_port" ] || fail "the emulator printed no WebSocket port"
}
stop_emulator() {
  kill "$emulator_pid"
  wait "$emulator_pid" || true
  emulator_pid=''
}

# START_BRIDGE SIM [ARGS...]: the bridge to the listener's port. Wine's sockets live in
# wineserver, in this namespace: discovery stays on loopback.
start_bridge() {
  local bridge=(wine "$WIN_BIN/sevrin-bridge.exe" --discovery-target 127.0.0.1 --simulator "$1"
    --sim-port "$port" "${@:2}")
  if [ "$(id -u)" -eq 0 ]; then
    bridge=(setpriv --bounding-set=-net_admin --inh-caps=-net_admin -- "${bridge[@]}")
  fi
  (cd "$dir" && umask 077 && exec "${bridge[@]}") >"$dir/bridge.out" 2>"$dir/bridge.err" </dev/null &
  bridge_pid=$!
}
# Ctrl-C: the bridge stops in order, with status 0.
stop_bridge() {
  local status=0
  kill -INT "$bridge_pid"
  wait "$bridge_pid" || status=$?
  bridge_pid=''
  [ "$status" -eq 0 ] || fail "$sim: the bridge ended with status $status after Ctrl-C"
}

# The end of the Windows session (logoff, shutdown): what the system sends
# the bridge's hidden top-level window. The bridge stops in order, as after
# Ctrl-C, with status 0.
stop_bridge_at_session_end() {
  local status=0
  wine "$WIN_TESTS/sevrin-window-probe.exe" endsession SevrinEndSession \
    </dev/null >/dev/null 2>"$dir/probe.err" ||
    fail "$sim: the bridge's window did not take the end of the session: $(tr -d '\r' <"$dir/probe.err" | head -n1)"
  bridge_ended() { ! kill -0 "$bridge_pid" 2>/dev/null; }
  wait_for "$sim: the bridge to end with the session" bridge_ended
  wait "$bridge_pid" || status=$?
  bridge_pid=''
  [ "$status" -eq 0 ] || fail "$sim: the bridge ended with status $status at the end of the session"
}

# The bridge's stdout or stderr as UTF-8 lines, the one place that decodes
# them: a redirected stream gets the lines in code page 936 (GBK). Read while
# the bridge writes, a character cut at the end must not fail it: -c drops
# what cannot be decoded, and any line that loses a character that way no
# longer matches what the checks expect.
bridge_lines() { iconv -c -f GBK -t UTF-8 <"$1" | tr -d '\r'; }

# ---------------------------------------------------------------------------
# Checks.

# What the current listener printed, without its own status lines.
listener_messages() {
  grep -v -e '^listening on ' -e '^client connected$' -e '^client disconnected$' \
    -e '^stopping on ' -e '^sent ' "$listener_out" || true
}
# GSPro's heartbeats and E6's pongs come at their own pace, apart from shots.
shot_traffic() { listener_messages | grep -v -F -e "$GSPRO_HEARTBEAT" -e "$E6_PONG" || true; }
shot_traffic_count_is() { [ "$(shot_traffic | wc -l)" -ge "$1" ]; }
periodic_seen() { listener_messages | matches -F -e "$GSPRO_HEARTBEAT" -e "$E6_PONG"; }
# The ShotNumber of every GSPro ball at the current listener, one a line.
ball_numbers() {
  listener_messages | grep -F '"ContainsBallData":true' |
    sed -n 's/.*"ShotNumber":\([0-9]*\).*/\1/p'
}
ball_count_is() { [ "$(ball_numbers | wc -l)" -ge "$1" ]; }
bridge_count() { bridge_lines "$dir/bridge.out" | grep -c -F -- "$1" || true; }
bridge_err_says() { bridge_lines "$dir/bridge.err" | matches -F -- "$1"; }
# The launch monitor is found on its discovery port, which is fixed: every
# device the bridge took must be this run's emulator (ws_port stays the same
# across its restarts), not one of another run on this machine.
check_found_only_ours() {
  local other
  other=$(bridge_lines "$dir/bridge.out" | grep '^params ip = ' |
    grep -v -x -F "params ip = 127.0.0.1 port = $ws_port" | head -n1 || true)
  [ -z "$other" ] || fail "$sim: the bridge took another launch monitor than this run's: $other"
}
connected_again() { [ "$(bridge_count 'Connected to server 127.0.0.1:')" -ge 2 ]; }

# Wine counts every user as an administrator, so the bridge tries its
# temporary host address; Wine's AddIPAddress refuses every address with 50
# (ERROR_NOT_SUPPORTED) and the bridge runs on after that line and the
# device-network state it leads to (the system's text, in Wine's words).
# The number is followed by the system's text. A machine (or namespace)
# without an Ethernet adapter gets the no-adapter lines instead.
WINE_REFUSAL='^添加IP地址失败，错误代码: 50( \(.*\))?$'
WINE_REFUSAL_STATE='^Device network: Could not add 192\.9\.200\.2 to .*\(error 50\)$'
NO_ADAPTER='^没有找到合适的网络适配器$'
NO_ADAPTER_STATE='^Device network: No address in 192\.9\.200\.0/24: no wired network adapter for 192\.9\.200\.2$'

# CHECK_BRIDGE_STDERR [PATTERN...]: nothing on the bridge's stderr but the
# refusal, once, and lines matching the given extended patterns.
check_bridge_stderr() {
  local lines="$dir/bridge.err.lines" allowed=(-e "$WINE_REFUSAL" -e "$WINE_REFUSAL_STATE" -e "$NO_ADAPTER" -e "$NO_ADAPTER_STATE") pattern
  for pattern in "$@"; do allowed+=(-e "$pattern"); done
  bridge_lines "$dir/bridge.err" >"$lines"
  if grep -v -E "${allowed[@]}" "$lines" | matches .; then
    fail "$sim: the bridge wrote to stderr: $(grep -v -E "${allowed[@]}" "$lines" | head -n1)"
  fi
  [ "$(grep -c -E -e "$WINE_REFUSAL" "$lines" || true)" -le 1 ] ||
    fail "$sim: the bridge reported the refused address more than once"
}
check_no_secrets() {
  local secret
  for secret in "${SECRETS[@]}"; do
    if { bridge_lines "$dir/bridge.out" && bridge_lines "$dir/bridge.err"; } | matches -F -- "$secret"; then
      fail "$sim: the bridge printed a credential of the settings"
    fi
  done
}
check_listener_quiet() {
  if [ -s "$dir/listener.err" ]; then
    fail "$sim: the listener wrote to stderr: $(head -n1 "$dir/listener.err")"
  fi
}

# ---------------------------------------------------------------------------
# The runs.

# Readiness and one shot reach SIM exactly as it expects them.
one_shot_reaches() {
  sim=$1
  dir="$work/$sim"
  mkdir -p "$dir"
  (umask 077 && echo "$SETTINGS" >"$dir/sevrin.json")
  printf '%s\n%s\n' "$(ball_for "$sim")" "$CLUB" >"$dir/shots.jsonl"
  local expected got other
  expected=$(expected_for "$sim")

  start_listener "$sim"
  start_emulator --ws-port 0 --shots-file shots.jsonl --shot-interval-ms 300 --heartbeat-ms 250
  start_bridge "$sim"
  wait_for "$sim: all shots sent" has_line "$emulator_out" 'all shots sent'
  wait_for "$sim: the shot at the listener" shot_traffic_count_is "$(echo "$expected" | wc -l)"
  case $sim in gspro | e6) wait_for "$sim: its heartbeat or pong" periodic_seen ;; esac

  check_found_only_ours
  got=$(shot_traffic)
  if [ "$got" != "$expected" ]; then
    echo "e2e-windows: $sim: the listener got other messages than expected:" >&2
    diff <(echo "$expected") <(echo "$got") >&2 || true
    exit 1
  fi
  # GSPro's heartbeat carries the last shot's number, 1 before any shot.
  if [ "$sim" = gspro ]; then
    other=$(listener_messages | grep -F -- "$GSPRO_HEARTBEAT" |
      grep -v -x -F -e "${GSPRO_HEARTBEAT}1,\"Units\":\"Yards\"}" \
        -e "${GSPRO_HEARTBEAT}7,\"Units\":\"Yards\"}" || true)
    [ -z "$other" ] || fail "gspro: a heartbeat with another text: $(head -n1 <<<"$other")"
  fi
  check_listener_quiet
}

# The restarts run on, with GSPro, from one_shot_reaches: the bridge stays up
# throughout. Each restarted emulator plays numbered shots until it stops.
EMULATOR_SHOTS=(--shots 200 --shot-interval-ms 250 --heartbeat-ms 250)

# The launch monitor goes away and at once comes back on the same ports: the
# bridge links to it again by itself, without a new discovery, and the next
# shot follows the last one.
emulator_restart_is_followed() {
  local numbers
  stop_emulator
  start_emulator --ws-port "$ws_port" --first-shot-id 10 "${EMULATOR_SHOTS[@]}"
  wait_for "gspro: a shot after the emulator's restart" ball_count_is 2
  numbers=$(ball_numbers | head -n2 | paste -s -d' ')
  [ "$numbers" = "7 10" ] || fail "gspro: balls $numbers after the emulator's restart, not 7 10"
  [ "$(bridge_count 'params ip = 127.0.0.1')" -eq 1 ] ||
    fail "gspro: the bridge ran a new discovery to find the restarted emulator"
}

# The simulator goes away and comes back on its port: the bridge connects
# again, and later shots reach it, in order and none twice.
listener_restart_is_followed() {
  local before numbers
  before=$(ball_numbers | tail -n1)
  stop_listener
  start_listener gspro "$port"
  wait_for "gspro: the bridge's second connection" connected_again
  wait_for "gspro: two shots after the listener's restart" ball_count_is 2
  numbers=$(ball_numbers)
  [ "$(head -n1 <<<"$numbers")" -gt "$before" ] ||
    fail "gspro: ball $(head -n1 <<<"$numbers") after the listener's restart, after $before before it"
  [ "$numbers" = "$(sort -n -u <<<"$numbers")" ] ||
    fail "gspro: balls out of order or doubled after the listener's restart: $(paste -s -d' ' <<<"$numbers")"
}

# The launch monitor stays away past the heartbeat timeout (10 s): the bridge
# says it lost it and looks for it again; once it is back on the same ports,
# its next shot arrives.
device_loss_is_followed() {
  local before after
  stop_emulator
  wait_for "gspro: the bridge's heartbeat timeout" bridge_err_says 'Heartbeat timeout! Connection may be lost.'
  before=$(ball_numbers | wc -l)
  start_emulator --ws-port "$ws_port" --first-shot-id 100 "${EMULATOR_SHOTS[@]}"
  wait_for "gspro: a shot after the emulator came back" ball_count_is $((before + 1))
  after=$(ball_numbers | sed -n "$((before + 1))p")
  [ "$after" = 100 ] || fail "gspro: ball $after after the emulator came back, not 100"
  check_found_only_ours
}

# With --frp on loopback a Linux program on the bus gets the actor and the
# shot's whole lifecycle with the same values as on Linux, and the goodbye at
# Ctrl-C.
frp_is_shared() {
  local frp_port kinds launch status=0
  sim=gspro
  dir="$work/frp"
  mkdir -p "$dir"
  (umask 077 && echo "$SETTINGS" >"$dir/sevrin.json")
  printf '%s\n%s\n' "$(ball_for gspro)" "$CLUB" >"$dir/shots.jsonl"
  start_listener gspro
  start_bridge gspro --frp 127.0.0.1:0
  wait_for "frp: the endpoint" has_line "$dir/bridge.out" '^FRP: sharing readiness and shots on '
  frp_port=$(bridge_lines "$dir/bridge.out" |
    sed -n 's|^FRP: sharing readiness and shots on ws://127\.0\.0\.1:\([0-9]*\)/frp$|\1|p')
  [ -n "$frp_port" ] || fail "frp: the bridge named no loopback endpoint"
  "$LINUX_BIN/frp-watch" "$frp_port" 120 >"$dir/watch.out" 2>"$dir/watch.err" &
  watch_pid=$!
  wait_for "frp: the actor" has_line "$dir/watch.out" '"kind":"bus.actor"'
  start_emulator --ws-port 0 --shots-file shots.jsonl --shot-interval-ms 300 --heartbeat-ms 250
  wait_for "frp: the shot's end" has_line "$dir/watch.out" '"kind":"shot.finished"'
  stop_bridge
  wait "$watch_pid" || status=$?
  watch_pid=''
  [ "$status" -eq 0 ] || fail "frp: the bus did not close after Ctrl-C: $(cat "$dir/watch.err")"
  kinds=$(sed -n 's/^{"kind":"\(shot\.[a-z]*\)".*/\1/p' "$dir/watch.out" | paste -s -d' ')
  [ "$kinds" = "shot.trigger shot.launch shot.flight shot.club shot.impact shot.finished" ] ||
    fail "frp: the shot's messages were: $kinds"
  launch=$(grep -F '"kind":"shot.launch"' "$dir/watch.out" | sed 's/.*"launch":\({[^}]*}\).*/\1/')
  [ "$launch" = '{"launch_speed":"241.5kph","launch_azimuth":-1.5,"launch_elevation":12.25,"backspin_rpm":2958,"sidespin_rpm":-500,"total_spin_rpm":3000,"spin_axis":-9.59}' ] ||
    fail "frp: the launch was $launch"
  tail -n1 "$dir/watch.out" | matches -x -E '\{"kind":"bus.actor","from":"[0-9a-f]{16}","removed":true\}' ||
    fail "frp: the last message was $(tail -n1 "$dir/watch.out")"
  check_bridge_stderr '^Connect to server failed: 10061$'
  stop_emulator
  stop_listener
  echo "e2e-windows: frp: the actor and the shot's lifecycle reached a Linux client; goodbye at Ctrl-C"
}

# A venue's hub on Linux, the Windows bridge dialling it: a Linux program on
# that hub gets the bridge's actor and the shot's lifecycle, and the goodbye
# at Ctrl-C; the hub itself stays.
frp_dials_a_linux_hub() {
  local hub_port hub_pid kinds
  sim=gspro
  dir="$work/frp-hub"
  mkdir -p "$dir"
  (umask 077 && echo "$SETTINGS" >"$dir/sevrin.json")
  printf '%s\n%s\n' "$(ball_for gspro)" "$CLUB" >"$dir/shots.jsonl"
  "$LINUX_BIN/frp-hub" 127.0.0.1:0 >"$dir/hub.out" 2>"$dir/hub.err" &
  hub_pid=$!
  watch_pid="$hub_pid"
  wait_for "frp-hub: listening" has_line "$dir/hub.out" '^frp-hub: passing messages on '
  hub_port=$(sed -n 's|^frp-hub: passing messages on ws://127\.0\.0\.1:\([0-9]*\)/frp$|\1|p' "$dir/hub.out")
  [ -n "$hub_port" ] || fail "frp-hub: it named no loopback port"
  "$LINUX_BIN/frp-watch" "$hub_port" 120 >"$dir/watch.out" 2>"$dir/watch.err" &
  local reader_pid=$!
  watch_pid="$hub_pid $reader_pid"
  start_listener gspro
  start_bridge gspro --frp-connect "ws://127.0.0.1:$hub_port/frp"
  wait_for "frp-hub: the bridge dialled in" has_line "$dir/bridge.out" \
    "^FRP hub ws://127\\.0\\.0\\.1:$hub_port/frp: connected"
  wait_for "frp-hub: the bridge's actor" has_line "$dir/watch.out" '"kind":"bus.actor"'
  start_emulator --ws-port 0 --shots-file shots.jsonl --shot-interval-ms 300 --heartbeat-ms 250
  wait_for "frp-hub: the shot's end" has_line "$dir/watch.out" '"kind":"shot.finished"'
  stop_bridge
  wait_for "frp-hub: the bridge's goodbye" has_line "$dir/watch.out" '"removed":true'
  kinds=$(sed -n 's/^{"kind":"\(shot\.[a-z]*\)".*/\1/p' "$dir/watch.out" | paste -s -d' ')
  [ "$kinds" = "shot.trigger shot.launch shot.flight shot.club shot.impact shot.finished" ] ||
    fail "frp-hub: the shot's messages were: $kinds"
  kill -0 "$hub_pid" 2>/dev/null || fail "frp-hub: the hub ended with the bridge"
  check_bridge_stderr '^Connect to server failed: 10061$'
  kill "$reader_pid" "$hub_pid"
  wait "$reader_pid" 2>/dev/null || true
  wait "$hub_pid" 2>/dev/null || true
  watch_pid=''
  stop_emulator
  stop_listener
  echo "e2e-windows: frp-hub: the Windows bridge dialled a Linux hub; its shot reached a program there"
}

started=$(date +%s)
frp_is_shared
frp_dials_a_linux_hub
for sim in "${SIMULATORS[@]}"; do
  one_shot_reaches "$sim"
  if [ "$sim" = gspro ]; then
    emulator_restart_is_followed
    listener_restart_is_followed
    device_loss_is_followed
    check_listener_quiet
    stop_bridge
    # While the simulator is away its shots are reported as not delivered, and
    # so is one that comes in while the bridge stops (the simulator link ends
    # first); a reconnect attempt or a send in that gap may fail as well. The
    # lost launch monitor is reported once.
    check_bridge_stderr '^Shot [0-9]+ not delivered: GSPro is not connected$' \
      '^Connect to server failed: 10061$' '^(Send|Recv) failed: [0-9]+$' \
      '^Heartbeat timeout! Connection may be lost\.$'
    [ "$(bridge_lines "$dir/bridge.err" | grep -c '^Heartbeat timeout!')" -eq 1 ] ||
      fail "gspro: the bridge lost the launch monitor more than once"
  elif [ "$sim" = protee ]; then
    stop_bridge_at_session_end
    check_bridge_stderr
  else
    stop_bridge
    check_bridge_stderr
  fi
  check_no_secrets
  stop_emulator
  stop_listener
  echo "e2e-windows: $sim: readiness and one shot arrived; the bridge stopped cleanly"
done
echo "e2e-windows: all four simulators, and the restarts with GSPro, in $(($(date +%s) - started)) s"
