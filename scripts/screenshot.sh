#!/usr/bin/env bash
# Takes a picture of the desktop app's status window on a virtual X display
# (Xvfb), for anyone who wants to see it without a desktop.
#
#   bash scripts/screenshot.sh [OUTPUT.png]     (default build/screenshots/sevrin-window.png)
#
# The app runs with discovery pointed at 127.0.0.1 only, in an empty working
# folder (no ipCfg.json, no sevrin.json) and, when run as root, without the
# right to add a host address: it touches nothing outside this computer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
out=${1:-$root/build/screenshots/sevrin-window.png}
case "$out" in /*) ;; *) out="$root/$out" ;; esac

bash scripts/setup.sh
if [ ! -f build/build.ninja ]; then cmake --preset default >/dev/null; fi
cmake --build --preset default --target sevrin

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
mkdir -p "$(dirname "$out")"

cat >"$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
app=$1 out=$2 work=$3
launch=()
if [ "$(id -u)" -eq 0 ]; then
  launch=(setpriv --bounding-set=-net_admin --inh-caps=-net_admin --)
fi
cd "$work"
XDG_RUNTIME_DIR="$work" QT_QPA_PLATFORM=xcb \
  "${launch[@]}" "$app" --discovery-target 127.0.0.1 >"$work/out.log" 2>"$work/err.log" &
pid=$!
# Wait until the window is up and its first status refresh has passed.
for _ in $(seq 1 100); do
  grep -qx init "$work/out.log" 2>/dev/null && break
  sleep 0.1
done
sleep 1.5
# The window by its caption: only its own pixels (Xvfb has no window manager,
# so there is no title bar to show).
import -window "DravixForGSPro-1.1.0" "$out"
kill -TERM "$pid"
wait "$pid"
INNER

xvfb-run -a -s "-screen 0 800x600x24" bash "$work/inner.sh" "$root/build/bin/sevrin" "$out" "$work"
echo "screenshot: $out"
