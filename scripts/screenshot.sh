#!/usr/bin/env bash
# Takes a picture of the desktop app's status window on a virtual X display
# (Xvfb), for anyone who wants to see it without a desktop: an emulated launch
# monitor is connected, a listener speaking GSPro's protocol stands in for the
# simulator, and one shot has been played, so every row has something to show.
#
#   bash scripts/screenshot.sh [OUTPUT.png]     (default build/screenshots/sevrin-window.png)
#   SCALE=2 bash scripts/screenshot.sh big.png  (the window at 200 %)
#
# Everything stays on loopback: the app's discovery goes to 127.0.0.1 only,
# it runs in an empty working folder (no ipCfg.json, no sevrin.json) with its
# user folders (log, settings) in that folder too and, when run as root,
# without the right to add a host address.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/build/screenshots/sevrin-window.png}
case "$out" in /*) ;; *) out="$root/$out" ;; esac
scale=${SCALE:-1}
# The window's caption carries the project version.
caption="DravixForGSPro-$(sed -n 's/^project(sevrin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"

bash scripts/setup.sh
if [ ! -f build/build.ninja ]; then cmake --preset default >/dev/null; fi
cmake --build --preset default --target sevrin dravix-emulator sim-listener

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
mkdir -p "$(dirname "$out")"

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
bin=$1 out=$2 work=$3 scale=$4 caption=$5
launch=()
if [ "$(id -u)" -eq 0 ]; then
  launch=(setpriv --bounding-set=-net_admin --inh-caps=-net_admin --)
fi
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
wait_for() {  # wait_for FILE TEXT SECONDS
  local deadline=$((SECONDS + $3))
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || { echo "screenshot: no '$2' in $1" >&2; cat "$1" >&2; return 1; }
    sleep 0.1
  done
}
cd "$work"
export XDG_RUNTIME_DIR="$work" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" \
  XDG_DATA_HOME="$work/data"

"$bin/sim-listener" --sim gspro --port 0 >listener.log 2>&1 & pids+=($!)
wait_for listener.log "listening on 127.0.0.1:" 10
sim_port=$(grep -o 'listening on 127.0.0.1:[0-9]*' listener.log | head -1 | cut -d: -f2)
"$bin/dravix-emulator" --ws-port 0 --shots 1 --shot-interval-ms 1500 >emulator.log 2>&1 & pids+=($!)
wait_for emulator.log "discovery on" 10

QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR="$scale" "${launch[@]}" "$bin/sevrin" \
  --discovery-target 127.0.0.1 --sim-port "$sim_port" >app.log 2>&1 & app=$!
pids+=($app)
# The shot has reached the simulator, then the window has had time to draw it.
wait_for emulator.log "all shots sent" 30
wait_for listener.log '"ContainsBallData":true' 10
sleep 1.5
# The window by its caption: only its own pixels (Xvfb has no window manager,
# so there is no title bar to show).
import -window "$caption" "$out"
kill -TERM "$app"
wait "$app"
INNER

xvfb-run -a -s "-screen 0 1600x1200x24" bash "$work/inner.sh" "$root/build/bin" "$out" "$work" "$scale" "$caption"
echo "screenshot: $out"
