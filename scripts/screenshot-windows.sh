#!/usr/bin/env bash
# Takes a picture of the Windows desktop app's status window: sevrin.exe
# under Wine on a virtual X screen, connected to the Linux emulator, with a
# GSPro listener standing in for the simulator and one shot played, so every
# row has something to show.
#
#   bash scripts/screenshot-windows.sh [OUTPUT.png]   (default docs/sevrin-window-windows.png)
#
# Needs the Windows build (scripts/test-windows.sh makes it and its prefix).
# Everything stays on loopback: discovery goes to 127.0.0.1 only and, as
# root, the run has a network namespace of its own with only loopback.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
cd "$ROOT"
out=${1:-$ROOT/docs/sevrin-window-windows.png}
case "$out" in /*) ;; *) out="$ROOT/$out" ;; esac

if [ "$(id -u)" -eq 0 ] && [ -z "${SEVRIN_WINDOW_NETNS:-}" ] && command -v unshare >/dev/null; then
  exec env SEVRIN_WINDOW_NETNS=1 unshare --net -- \
    bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$out"
fi

WIN_BIN="$ROOT/build-windows/bin"
WIN_TESTS="$ROOT/build-windows/tests"
LINUX_BIN="$ROOT/build/bin"
export WINEPREFIX=${WINEPREFIX:-$ROOT/build-windows/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
CAPTION="DravixForGSPro-$(sed -n 's/^project(sevrin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
BALL_SPEED=1040

fail() {
  echo "screenshot-windows: $*" >&2
  exit 1
}
[ -x "$WIN_BIN/sevrin.exe" ] || fail "no $WIN_BIN/sevrin.exe (run scripts/test-windows.sh)"
[ -x "$WIN_TESTS/sevrin-window-probe.exe" ] || fail "no $WIN_TESTS/sevrin-window-probe.exe"
[ -f "$WINEPREFIX/system.reg" ] || fail "no Wine prefix at $WINEPREFIX (run scripts/setup-windows.sh)"
if [ ! -x "$LINUX_BIN/dravix-emulator" ] || [ ! -x "$LINUX_BIN/sim-listener" ]; then
  nice -n 10 cmake --preset default >/dev/null
  nice -n 10 cmake --build build --target dravix-emulator sim-listener -j "${SEVRIN_JOBS:-2}"
fi
# shellcheck source=wine-display.sh
. "$ROOT/scripts/wine-display.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/sevrin-shot-win.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  wine_display_stop
  rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=test-lib.sh
. "$ROOT/scripts/test-lib.sh"
private_user_folders "$work"

probe() { wine "$WIN_TESTS/sevrin-window-probe.exe" "$@" 2>/dev/null </dev/null | tr -d '\r'; }
shot_shown() { local v; v=$(probe text "$CAPTION" "$BALL_SPEED"); [ -n "$v" ] && [ "$v" != "—" ]; }

wine_display_start "$work"

(cd "$work" && exec "$LINUX_BIN/sim-listener" --sim gspro --port 0) >"$work/listener.out" 2>&1 &
pids+=($!)
wait_for "the listener" has_line "$work/listener.out" '^listening on 127\.0\.0\.1:'
sim_port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/listener.out" | head -n1)
(cd "$work" && exec "$LINUX_BIN/dravix-emulator" --ws-port 0 --shots 1 --shot-interval-ms 1500) \
  >"$work/emulator.out" 2>&1 &
pids+=($!)
wait_for "the emulator's discovery" has_line "$work/emulator.out" 'discovery on'

app=(wine "$WIN_BIN/sevrin.exe" --discovery-target 127.0.0.1 --sim-port "$sim_port"
  --settings sevrin.json --log-file sevrin.log --shot-log shots.csv)
if [ "$(id -u)" -eq 0 ]; then
  app=(setpriv --bounding-set=-net_admin --inh-caps=-net_admin -- "${app[@]}")
fi
(cd "$work" && exec "${app[@]}") >"$work/app.out" 2>&1 </dev/null &
pids+=($!)
wait_for "the shot in the window" shot_shown
# One more refresh, so the state line has caught up too.
sleep 1.5

id=$(xdotool search --name "^${CAPTION//./\\.}\$" | head -n1)
eval "$(xdotool getwindowgeometry --shell "$id")"
# Without a window manager Wine draws the frame and caption into the
# window itself, so its geometry is the whole window.
mkdir -p "$(dirname "$out")"
xwd -root -silent | convert xwd:- -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out"
# Wine's files are private (umask 077); the picture is for everyone.
chmod 644 "$out"
echo "screenshot-windows: $out (${WIDTH}x${HEIGHT})"
