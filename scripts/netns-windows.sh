#!/usr/bin/env bash
# The Windows bridge under Wine in a network namespace of its own, with its
# built-in broadcast targets: 10.42.0.255 is on an attached network, the
# device subnet 192.9.200.0/24 only behind the default gateway. Discovery must
# go out on the attached network and never through the gateway, although
# Windows ignores SO_DONTROUTE. Wine's sockets live in wineserver, so this
# run has a prefix and a wineserver of its own, started inside the namespace.
# The gateway is there, with the device subnet behind it, and the Linux
# emulator counts the discovery requests that reach it: other traffic towards
# the gateway (Wine looking up the machine's own name, on a machine whose
# name /etc/hosts lacks) is no discovery and does not count.
# Needs root (it creates the namespace); without it, says so and succeeds.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
WIN_BIN="$ROOT/build-windows/bin"
LINUX_BIN="$ROOT/build/bin"

fail() {
  echo "netns-windows: $*" >&2
  exit 1
}

if [ "$(id -u)" -ne 0 ]; then
  echo "netns-windows: skipped (needs root to create a network namespace)"
  exit 0
fi
[ -x "$WIN_BIN/sevrin-bridge.exe" ] || fail "no $WIN_BIN/sevrin-bridge.exe (build the windows preset)"
if [ ! -x "$LINUX_BIN/dravix-emulator" ]; then
  nice -n 10 cmake --preset default >/dev/null
  nice -n 10 cmake --build build --target dravix-emulator -j "${SEVRIN_JOBS:-2}"
fi

ns="sevrin-win-$$"
peer="sevrin-win-peer-$$"
work=$(mktemp -d "${TMPDIR:-/tmp}/sevrin-netns-win.XXXXXX")
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
bridge_pid=
gateway_pid=
cleanup() {
  if [ -n "$bridge_pid" ]; then kill "$bridge_pid" 2>/dev/null || true; fi
  if [ -n "$gateway_pid" ]; then kill "$gateway_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  ip netns del "$ns" 2>/dev/null || true
  ip netns del "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

in_ns() { ip netns exec "$ns" "$@"; }
ip netns add "$ns"
ip netns add "$peer"
# No IPv6: its router and neighbour solicitations would count as traffic on
# the gateway's side.
in_ns sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip netns exec "$peer" sysctl -q -w net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1
ip -n "$ns" link set lo up
# Each link's other end sits in a namespace with nothing else on it.
for link in lan0 wan0; do
  ip -n "$ns" link add "$link" type veth peer name "$link-peer" netns "$peer"
  ip -n "$peer" link set "$link-peer" up
done
ip -n "$ns" addr add 10.42.0.2/24 dev lan0
ip -n "$ns" link set lan0 up
ip -n "$ns" addr add 10.99.0.2/24 dev wan0
ip -n "$ns" link set wan0 up
ip -n "$ns" route add default via 10.99.0.1 dev wan0
# The gateway answers for its address, and the device subnet's broadcast is
# its own: whatever discovery goes through it reaches the emulator there.
ip -n "$peer" link set lo up
ip -n "$peer" addr add 10.99.0.1/24 dev wan0-peer
ip -n "$peer" addr add 192.9.200.1/24 dev wan0-peer
ip netns exec "$peer" "$LINUX_BIN/dravix-emulator" --bind 0.0.0.0 --advertise-ip 192.0.2.1 \
  --ws-port 0 --shots 0 >"$work/gateway.out" 2>"$work/gateway.err" </dev/null &
gateway_pid=$!
for _ in $(seq 100); do
  grep -q '^discovery on' "$work/gateway.out" && break
  kill -0 "$gateway_pid" 2>/dev/null || fail "the emulator behind the gateway ended: $(head -n3 "$work/gateway.err")"
  sleep 0.1
done
grep -q '^discovery on' "$work/gateway.out" || fail "the emulator behind the gateway does not listen"

tx_packets() { ip -n "$ns" -s link show "$1" | awk '/TX:/ { getline; print $2; exit }'; }
through_gateway() { grep -c '^discovery request from' "$work/gateway.out" || true; }

mkdir -m 700 "$WINEPREFIX"
(umask 077 && in_ns wineserver -p)
in_ns wineboot --init >/dev/null 2>&1 </dev/null
# No display here: the null graphics driver lets the bridge make its hidden
# window, as scripts/setup-windows.sh sets up for the test prefix.
in_ns wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d x11,null /f >/dev/null 2>&1 </dev/null

mkdir -p "$work/run" && chmod 700 "$work/run"
(cd "$work" && umask 077 && exec ip netns exec "$ns" env XDG_RUNTIME_DIR="$work/run" \
  wine "$WIN_BIN/sevrin-bridge.exe") >"$work/bridge.out" 2>"$work/bridge.err" </dev/null &
bridge_pid=$!

# A failed send is reported once per error number, so one line tells that
# every datagram for the device subnet was refused.
for _ in $(seq 600); do
  if grep -q 'sendto failed: 10051' "$work/bridge.err" && [ "$(tx_packets lan0)" -ge 3 ]; then
    break
  fi
  kill -0 "$bridge_pid" 2>/dev/null || fail "the bridge ended early: $(head -n3 "$work/bridge.err")"
  sleep 0.1
done
grep -q 'sendto failed: 10051' "$work/bridge.err" ||
  fail "no refused send (10051) for the device subnet behind the gateway; stderr: $(head -n3 "$work/bridge.err")"
[ "$(tx_packets lan0)" -ge 3 ] || fail "no discovery went out on the attached network"
sent_to_gateway=$(through_gateway)
[ "$sent_to_gateway" -eq 0 ] ||
  fail "$sent_to_gateway discovery requests went through the gateway: $(grep -m1 '^discovery request from' "$work/gateway.out")"

kill -INT "$bridge_pid"
status=0
wait "$bridge_pid" || status=$?
bridge_pid=
[ "$status" -eq 0 ] || fail "the bridge ended with status $status after Ctrl-C"
echo "netns-windows: discovery went out on the attached network only; none through the gateway"
