#!/usr/bin/env bash
# Window tests of the Windows desktop app: sevrin.exe under Wine on a virtual
# X screen, against the Linux emulator and GSPro listener on loopback.
# --version and a bad option answer as the headless bridge does. The window
# appears with its caption and its About box; it says "Not Connected" until
# the emulator answers, then "Connected"; the test shot is offered once the
# simulator is connected and reaches it; Enter does nothing; a second copy
# ends at once with status 0, leaves the first alone and hides the window
# titled DravixForCreativeGolf-1.1 it looks for; every output has a row as
# tall as its text and the outputs dialog adds one; choosing a simulator
# rewrites the settings file and switches the bridge; logoff stops the
# bridge; the sharing row and its menu item turn sharing off and on; Esc ends
# the program with status 0. One bridge per user: beside the
# window a headless bridge ends with status 3, and beside a headless bridge
# the app shows a message box instead of its window.
# The window is read and driven from outside by sevrin-window-probe.exe, in
# the same Wine session. Run by scripts/test-windows.sh; alone it needs the
# Windows build and its prefix. SEVRIN_KEEP_LOGS=DIR keeps the programs'
# output there.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
cd "$ROOT"

# The bridge's discovery ports are fixed, and other runs on this machine may
# hold them: as root the test runs in a network namespace of its own, with
# only loopback. Wine's sockets live in wineserver, which is started below,
# inside it.
if [ "$(id -u)" -eq 0 ] && [ -z "${SEVRIN_WINDOW_NETNS:-}" ] && command -v unshare >/dev/null; then
  exec env SEVRIN_WINDOW_NETNS=1 unshare --net -- \
    bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
WIN_BIN="$ROOT/build-windows/bin"
WIN_TESTS="$ROOT/build-windows/tests"
LINUX_BIN="$ROOT/build/bin"
export WINEPREFIX=${WINEPREFIX:-$ROOT/build-windows/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
CAPTION="DravixForGSPro-$(sed -n 's/^project(sevrin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
# Control and command numbers of the window's resource script.
STATE_CAPTION=1025
STATE_TEXT=1026
SIMULATOR_CHOICE=1031
TEST_SHOT=1047
DEVICE_NETWORK=1049
SIMULATOR_DETAIL=1033
SHARING_STATE=1052
CARRY=1053
CLUB=1054
CLUB_CHOICE=1056
OUTPUT_ROWS=1100
SHARING_OFF=32779
SHARING_THIS_PC=32781
SHOT_HISTORY_BUTTON=1057
OUTPUTS=32780
OUTPUT_LIST=1060
OUTPUT_PORT=1064
OUTPUT_NAME=1065
OUTPUT_ADD=1066
ABOUT_COMMAND=16

fail() {
  echo "window-windows: $*" >&2
  # What the program said last, to tell a crash from a wrong text.
  if [ -n "${work:-}" ] && [ -s "$work/app.err" ]; then
    echo "window-windows: sevrin.exe's last lines on stderr:" >&2
    tail -n 5 "$work/app.err" | tr -d '\r' >&2
  fi
  exit 1
}

# shellcheck source=wine-display.sh
. "$ROOT/scripts/wine-display.sh"

started=$(date +%s)
[ -x "$WIN_BIN/sevrin.exe" ] || fail "no $WIN_BIN/sevrin.exe (build the windows preset)"
[ -x "$WIN_TESTS/sevrin-window-probe.exe" ] || fail "no $WIN_TESTS/sevrin-window-probe.exe"
[ -f "$WINEPREFIX/system.reg" ] || fail "no Wine prefix at $WINEPREFIX (run scripts/setup-windows.sh)"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || fail "$tool is missing (run scripts/setup-windows.sh)"
done
if [ ! -x "$LINUX_BIN/dravix-emulator" ] || [ ! -x "$LINUX_BIN/sim-listener" ] ||
  [ ! -x "$LINUX_BIN/frp-watch" ]; then
  nice -n 10 cmake --preset default >/dev/null
  nice -n 10 cmake --build build --target dravix-emulator sim-listener frp-watch -j "${SEVRIN_JOBS:-2}"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sevrin-window-win.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  wine_display_stop
  [ -z "${SEVRIN_KEEP_LOGS:-}" ] || cp "$work"/*.out "$work"/*.err "$SEVRIN_KEEP_LOGS"/ 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# shellcheck source=test-lib.sh
. "$ROOT/scripts/test-lib.sh"
private_user_folders "$work"

probe() { wine "$WIN_TESTS/sevrin-window-probe.exe" "$@" 2>>"$work/probe.err" </dev/null | tr -d '\r'; }
text_is() { [ "$(probe text "$CAPTION" "$1")" = "$2" ]; }
window_count() { xdotool search --name "^${CAPTION//./\\.}\$" 2>/dev/null | wc -l; }
has_window() { [ "$(window_count)" -ge 1 ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

wine_display_start "$work"

# The bridge's command line: --version and a bad option end at once, before
# any window, with the headless bridge's statuses.
version=$(cd "$work" && wine "$WIN_BIN/sevrin.exe" --version 2>&1 </dev/null | tr -d '\r') ||
  fail "sevrin.exe --version failed: $version"
[ "$version" = "sevrin ${CAPTION#DravixForGSPro-}" ] || fail "sevrin.exe --version printed '$version'"
bad=0
(cd "$work" && wine "$WIN_BIN/sevrin.exe" --no-such-option >/dev/null 2>"$work/bad.err" </dev/null) ||
  bad=$?
[ "$bad" -eq 2 ] || fail "a bad option ended sevrin.exe with status $bad, not 2"
[ "$(tr -d '\r' <"$work/bad.err" | wc -l)" -eq 1 ] || fail "a bad option gave not one line: $(cat "$work/bad.err")"

# GSPro's listener, so the simulator row connects and the test shot is offered,
# and a second one for the second output's row.
(cd "$work" && exec "$LINUX_BIN/sim-listener" --sim gspro --port 0) \
  >"$work/listener.out" 2>"$work/listener.err" &
pids+=($!)
(cd "$work" && exec "$LINUX_BIN/sim-listener" --sim gspro --port 0) \
  >"$work/coach.out" 2>"$work/coach.err" &
pids+=($!)
wait_for "the listener" has_line "$work/listener.out" '^listening on 127\.0\.0\.1:'
wait_for "the second listener" has_line "$work/coach.out" '^listening on 127\.0\.0\.1:'
sim_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/listener.out" | head -n1)
coach_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/coach.out" | head -n1)

# Wine's sockets live in wineserver, in this namespace: discovery stays on
# loopback. Sharing is on from the start, on a free port.
app=(wine "$WIN_BIN/sevrin.exe" --discovery-target 127.0.0.1 --output "gspro:$sim_port"
  --output "gspro:$coach_port=Coach PC" --settings sevrin.json --log-file sevrin.log
  --shot-log shots.csv --frp 0)
if [ "$(id -u)" -eq 0 ]; then
  app=(setpriv --bounding-set=-net_admin --inh-caps=-net_admin -- "${app[@]}")
fi
headless=(wine "$WIN_BIN/sevrin-bridge.exe" --discovery-target 127.0.0.1)
if [ "$(id -u)" -eq 0 ]; then
  headless=(setpriv --bounding-set=-net_admin --inh-caps=-net_admin -- "${headless[@]}")
fi

# One bridge per user: while a headless bridge runs, the app says so in a
# message box instead of opening its window, and ends with status 0 on OK.
(cd "$work" && exec "${headless[@]}") >"$work/headless.out" 2>"$work/headless.err" </dev/null &
headless_pid=$!
pids+=("$headless_pid")
wait_for "the headless bridge to start" has_line "$work/headless.out" .
(cd "$work" && exec "${app[@]}") >"$work/third.out" 2>"$work/third.err" </dev/null &
third_pid=$!
pids+=("$third_pid")
box_says() { [ "$(probe text Sevrin 65535)" = "A Sevrin bridge is already running for this user." ]; }
wait_for "the message box about the other bridge" box_says
has_window && fail "the status window opened while a headless bridge runs"
probe click Sevrin 1 >/dev/null || fail "cannot click the message box's OK"
wait_for "the app to end after OK" ended "$third_pid"
status=0
wait "$third_pid" || status=$?
[ "$status" -eq 0 ] || fail "the app ended with status $status after the message box"
kill -INT "$headless_pid"
status=0
wait "$headless_pid" || status=$?
[ "$status" -eq 0 ] || fail "the headless bridge ended with status $status after Ctrl-C"

(cd "$work" && exec "${app[@]}") >"$work/app.out" 2>"$work/app.err" </dev/null &
app_pid=$!
pids+=("$app_pid")

wait_for "the window $CAPTION" has_window
[ "$(window_count)" -eq 1 ] || fail "$(window_count) windows named $CAPTION, not one"
text_is "$STATE_CAPTION" "Dravix Connect State" || fail "control $STATE_CAPTION says '$(probe text "$CAPTION" "$STATE_CAPTION")'"
# No device answers yet.
text_is "$STATE_TEXT" "Not Connected" ||
  fail "before the device answers the state reads '$(probe text "$CAPTION" "$STATE_TEXT")'"
# Wine counts every user as an administrator and refuses every address (50):
# the device-network row says so in the system's words (or, on a machine
# without a wired adapter, why there is no address).
network_row=$(probe text "$CAPTION" "$DEVICE_NETWORK")
printf '%s\n' "$network_row" |
  grep -q -x -E 'Could not add 192\.9\.200\.2 to .*\(error 50\)|No address in 192\.9\.200\.0/24: .*' ||
  fail "the device-network row reads '$network_row'"
# The system menu's About command opens the About box; its button closes it.
# (Wine keeps menus inside their process, so the item's text cannot be read
# from here.)
about_count() { xdotool search --name '^About DravixForCreativeGolf$' 2>/dev/null | wc -l; }
about_open() { [ "$(about_count)" -ge 1 ]; }
about_closed() { [ "$(about_count)" -eq 0 ]; }
probe syscommand "$CAPTION" "$ABOUT_COMMAND" >/dev/null || fail "cannot post system command $ABOUT_COMMAND"
wait_for "the About box" about_open
probe click 'About DravixForCreativeGolf' 1 >/dev/null || fail "cannot click the About box's button"
wait_for "the About box to close" about_closed
has_line "$work/app.out" '^init' || fail "no init line from the window: $(head -n1 "$work/app.out")"

(cd "$work" && exec "$LINUX_BIN/dravix-emulator" --ws-port 0 --shots 0) \
  >"$work/emulator.out" 2>"$work/emulator.err" &
pids+=($!)
wait_for "the emulator's discovery" has_line "$work/emulator.out" 'discovery on'
wait_for "the state to read Connected" text_is "$STATE_TEXT" "Connected"
enabled() { [ "$(probe enabled "$CAPTION" "$TEST_SHOT")" = 1 ]; }
wait_for "the test shot to be offered" enabled
# The club picked in the window is the shot's (the listener names no player);
# the last-shot panel shows it and the carry.
probe choose "$CAPTION" "$CLUB_CHOICE" 26 >/dev/null || fail "cannot choose item 26 (7 iron)"
text_is "$CLUB_CHOICE" "7 iron" || fail "the club choice shows '$(probe text "$CAPTION" "$CLUB_CHOICE")'"
probe click "$CAPTION" "$TEST_SHOT" >/dev/null || fail "cannot click the test shot"
wait_for "the test shot at the listener" has_line "$work/listener.out" '"BallData"'
wait_for "the last shot's club" text_is "$CLUB" "7I"
text_is "$CARRY" "160.0 yd" || fail "the carry reads '$(probe text "$CAPTION" "$CARRY")'"
wait_for "the test shot at the second output" has_line "$work/coach.out" '"BallData"'

# One row per output, the first being the simulator row; each as tall as its
# text, the device network's too.
text_is "$OUTPUT_ROWS" "Coach PC:" || fail "the second output's row is called '$(probe text "$CAPTION" "$OUTPUT_ROWS")'"
coach_row() { [ "$(probe text "$CAPTION" $((OUTPUT_ROWS + 2)))" = "$1" ]; }
wait_for "the second output's row to tell its shot" coach_row \
  "$(printf 'GSPro, 127.0.0.1:%s\nlast shot 1: accepted; 1 delivered' "$coach_port")"
text_is $((OUTPUT_ROWS + 1)) "Connected" || fail "the second output's row reads '$(probe text "$CAPTION" $((OUTPUT_ROWS + 1)))'"
for id in "$DEVICE_NETWORK" "$SIMULATOR_DETAIL" $((OUTPUT_ROWS + 2)) "$SHARING_STATE"; do
  fits=$(probe fits "$CAPTION" "$id")
  [ "$fits" = 1 ] || fail "control $id is cut: $fits ('$(probe text "$CAPTION" "$id")')"
done

# The outputs dialog lists them and adds one as the user types it; the window
# gets its row, and the settings file the list.
probe command "$CAPTION" "$OUTPUTS" >/dev/null || fail "cannot pick the outputs menu item"
outputs_open() { [ "$(xdotool search --name '^Outputs$' 2>/dev/null | wc -l)" -ge 1 ]; }
wait_for "the outputs dialog" outputs_open
items=$(probe items Outputs "$OUTPUT_LIST")
[ "$items" = "$(printf 'GSPro: GSPro at 127.0.0.1:%s\nCoach PC: GSPro at 127.0.0.1:%s' "$sim_port" "$coach_port")" ] ||
  fail "the outputs dialog lists: $items"
probe settext Outputs "$OUTPUT_PORT" 9 >/dev/null || fail "cannot type the port"
probe settext Outputs "$OUTPUT_NAME" "Bay 2" >/dev/null || fail "cannot type the name"
probe click Outputs "$OUTPUT_ADD" >/dev/null || fail "cannot click Add"
three_items() { [ "$(probe items Outputs "$OUTPUT_LIST" | wc -l)" -eq 3 ]; }
wait_for "the third output in the list" three_items
probe click Outputs 1 >/dev/null || fail "cannot click the outputs dialog's OK"
wait_for "the third output's row" text_is $((OUTPUT_ROWS + 3)) "Bay 2:"
wait_for "the third output's state" text_is $((OUTPUT_ROWS + 4)) "Not Connected"
grep -q '"name": *"Bay 2"' "$work/sevrin.json" || fail "the settings file lacks the third output: $(tr -d '\r' <"$work/sevrin.json")"
rm -f "$work/sevrin.json"

# Enter is dropped: the window is still there to take the next request.
window_id=$(xdotool search --name "^${CAPTION//./\\.}\$" | head -n1)
# Keys go to the active window; with no window manager, a click on an empty
# part of it makes it so, as a user would (the other copy's look-up may have
# brought another window to the front).
press() {
  xdotool mousemove --window "$window_id" 8 100 click 1
  xdotool key --window "$window_id" "$1"
}
press Return

# A second copy ends at once, with status 0, before it opens a window or
# starts a bridge; the first keeps running as it was. On its way out it hides
# the window it looks for, which is not the running copy's, and brings the
# running copy's window back from the task bar.
probe syscommand "$CAPTION" 0xF020 >/dev/null || fail "cannot minimise the window"
iconic() { [ "$(probe iconic "$CAPTION")" = "$1" ]; }
wait_for "the window to be minimised" iconic 1
(cd "$work" && exec wine "$WIN_TESTS/sevrin-window-probe.exe" decoy DravixForCreativeGolf-1.1) \
  >"$work/decoy.out" 2>&1 </dev/null &
decoy_pid=$!
pids+=("$decoy_pid")
wait_for "the decoy window" has_line "$work/decoy.out" '^shown'
second=0
(cd "$work" && exec "${app[@]}") >"$work/second.out" 2>"$work/second.err" </dev/null || second=$?
[ "$second" -eq 0 ] || fail "the second copy ended with status $second"
if grep -q . "$work/second.out"; then fail "the second copy wrote: $(head -n1 "$work/second.out")"; fi
ended "$app_pid" && fail "the first copy ended"
[ "$(window_count)" -eq 1 ] || fail "$(window_count) windows named $CAPTION after the second copy"
text_is "$STATE_TEXT" "Connected" || fail "the first copy's state changed after the second copy"
wait_for "the second copy to hide the window it looks for" has_line "$work/decoy.out" '^hidden'
wait_for "the second copy to restore the running copy's window" iconic 0

# One bridge per user: a headless bridge started now ends with status 3.
third=0
(cd "$work" && exec "${headless[@]}") >/dev/null 2>"$work/headless.err" </dev/null || third=$?
[ "$third" -eq 3 ] || fail "a headless bridge beside the window ended with status $third, not 3"
[ "$(tr -d '\r' <"$work/headless.err")" = "another Sevrin bridge is running for this user" ] ||
  fail "a headless bridge beside the window said: $(head -n1 "$work/headless.err")"

# Choosing a simulator as a user would saves it in the settings file.
probe choose "$CAPTION" "$SIMULATOR_CHOICE" 2 >/dev/null || fail "cannot choose item 2 (E6 Connect)"
saved_e6() { grep -q '"simulator": *"e6"' "$work/sevrin.json" 2>/dev/null; }
wait_for "the settings file to name e6" saved_e6
wait_for "the bridge to drive E6 Connect" has_line "$work/app.out" '^Simulator: E6 Connect'
text_is "$SIMULATOR_CHOICE" "E6 Connect" || fail "the choice shows '$(probe text "$CAPTION" "$SIMULATOR_CHOICE")'"

# Sharing shots: its row names the bus and counts the programs on it; the
# Sharing menu's item turns it off (the programs are told and let go) and on
# again on the same port, and the settings file follows each time.
sharing_row() { probe text "$CAPTION" "$SHARING_STATE"; }
sharing_named() { sharing_row | grep -q -x -E 'ws://127\.0\.0\.1:[0-9]+/frp, no program connected'; }
wait_for "the sharing row to name the bus" sharing_named
frp_port=$(sharing_row | sed -n 's|^ws://127\.0\.0\.1:\([0-9]*\)/frp, .*|\1|p')
has_line "$work/app.out" "^FRP: sharing readiness and shots on ws://127\.0\.0\.1:$frp_port/frp" ||
  fail "the sharing row names port $frp_port, the bridge said: $(grep FRP "$work/app.out" | tr -d '\r')"
"$LINUX_BIN/frp-watch" "$frp_port" 60 >"$work/watch.out" 2>"$work/watch.err" </dev/null &
watch_pid=$!
pids+=("$watch_pid")
one_program() { text_is "$SHARING_STATE" "ws://127.0.0.1:$frp_port/frp, 1 program connected"; }
wait_for "the sharing row to count the program" one_program
sharing_off() { text_is "$SHARING_STATE" "Off"; }
sharing_on() { text_is "$SHARING_STATE" "ws://127.0.0.1:$frp_port/frp, no program connected"; }
saved_on() { grep -q "\"listen\": *\"127\.0\.0\.1:$frp_port\"" "$work/sevrin.json" 2>/dev/null; }
saved_off() { grep -q '"enabled": *false' "$work/sevrin.json"; }
probe command "$CAPTION" "$SHARING_OFF" >/dev/null || fail "cannot pick the sharing menu's Off"
wait_for "the sharing row to read Off" sharing_off
# Nothing serves Shot history now (never clicked here: no browser may start).
[ "$(probe enabled "$CAPTION" "$SHOT_HISTORY_BUTTON")" = 0 ] || fail "Shot history stays enabled with sharing off"
wait_for "the program on the bus to be let go" ended "$watch_pid"
status=0
wait "$watch_pid" || status=$?
[ "$status" -eq 0 ] || fail "the program on the bus ended with status $status: $(cat "$work/watch.err")"
grep -q '^{"kind":"bus.actor","from":"[0-9a-f]*","removed":true}' "$work/watch.out" ||
  fail "the program on the bus was not told of the end: $(tail -n1 "$work/watch.out")"
probe command "$CAPTION" "$SHARING_THIS_PC" >/dev/null || fail "cannot pick the sharing menu's This PC only"
wait_for "the sharing row to name the bus again" sharing_on
wait_for "the settings file to keep sharing on" saved_on
[ "$(probe enabled "$CAPTION" "$SHOT_HISTORY_BUTTON")" = 1 ] || fail "Shot history is not enabled with sharing on"
probe command "$CAPTION" "$SHARING_OFF" >/dev/null || fail "cannot pick the sharing menu's Off"
wait_for "the sharing row to read Off again" sharing_off
saved_off || fail "the settings file still shares: $(tr -d '\r' <"$work/sevrin.json")"

# At logoff the bridge stops at once (its link to the device closes), and
# the window lets the session end.
probe endsession "$CAPTION" >/dev/null || fail "the window did not take the logoff messages"
wait_for "the device link to close at logoff" has_line "$work/emulator.out" '^client disconnected'

# Esc ends the program with status 0.
press Escape
window_gone() { [ "$(window_count)" -eq 0 ]; }
wait_for "the window to close on Esc" window_gone
wait_for "the program to end after its window closed" ended "$app_pid"
status=0
wait "$app_pid" || status=$?
[ "$status" -eq 0 ] || fail "the program ended with status $status after Esc"
echo "window-windows: command line, window, state, test shot and its club, output rows and dialog, second copy, simulator choice, sharing, logoff, Esc and the bridge lock checked in $(($(date +%s) - started)) s"
