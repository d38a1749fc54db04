#!/usr/bin/env bash
# Builds the Windows setup from build-windows and checks it under Wine: a
# silent install puts exactly the five programs, the README, the sample
# settings file and the uninstaller under Program Files\Sevrin, one Start-menu
# shortcut to sevrin.exe and an entry in Windows' Apps, and runs the firewall
# rule commands; the installed bridge tells its version; a silent uninstall
# takes all of it away again. Wine's netsh has no firewall, so a recorder
# stands in for it and the commands are checked. Needs the Wine prefix and
# server of scripts/test-windows.sh.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
cd "$ROOT/build-windows"

fail() {
  echo "check-installer: $*" >&2
  exit 1
}

export WINEPREFIX=${WINEPREFIX:-$ROOT/build-windows/wineprefix}
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || fail "no Wine prefix in $WINEPREFIX (run scripts/setup-windows.sh)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build-windows/CMakeCache.txt"
setup="sevrin-$version-windows-x64-setup.exe"
rm -f "$setup"
nice -n 10 cpack -G NSIS >/dev/null || fail "cpack -G NSIS failed"
[ -f "$setup" ] || fail "cpack made no $setup"

drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/Sevrin"
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Sevrin"
shortcut="$menu/Sevrin.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Sevrin'

work=$(mktemp -d "${TMPDIR:-/tmp}/sevrin-setup.XXXXXX")
# netsh.exe of the prefix is replaced by the recorder for the run, and put
# back however the run ends.
netsh="$drive_c/windows/system32/netsh.exe"
recorder="$ROOT/build-windows/tests/netsh-recorder.exe"
[ -f "$recorder" ] || fail "no $recorder (build the windows preset)"
cp "$netsh" "$work/netsh.exe.saved"
trap 'cp "$work/netsh.exe.saved" "$netsh"; rm -rf "$work"' EXIT
cp "$recorder" "$netsh"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;netsh.exe=n"
netsh_log="$work/netsh.log"
SEVRIN_NETSH_LOG=$(winepath -w "$netsh_log")
export SEVRIN_NETSH_LOG
# The firewall commands the setup ran since the last call, one a line.
netsh_calls() {
  [ -f "$netsh_log" ] || return 0
  tr -d '\r' <"$netsh_log"
  rm -f "$netsh_log"
}
# What the setup must run: for each program that runs the bridge, the rule of
# an earlier install goes, then the new one comes.
rule() { echo "advfirewall firewall $1 rule name=\"Sevrin ($2)\"${3:-}"; }
allow() {
  echo " dir=in action=allow program=\"C:\\Program Files\\Sevrin\\$1\" protocol=UDP localport=19000-19001 remoteip=localsubnet profile=any"
}

# What an interrupted run left behind would pass for this run's install.
rm -rf "$folder" "$menu"
touch "$work/before"

# Wine's output into files: a Wine service started by a call would hold a
# pipe open.
wine "./$setup" /S </dev/null >"$work/setup.out" 2>&1 ||
  fail "the silent install of $setup failed: $(head -n1 "$work/setup.out")"

[ -d "$folder" ] || fail "$setup installed nothing in $folder"
expected=$(for program in sevrin.exe sevrin-bridge.exe; do
  rule delete "$program"
  rule add "$program" "$(allow "$program")"
done)
got=$(netsh_calls)
if [ "$got" != "$expected" ]; then
  echo "check-installer: the setup ran other firewall commands than expected:" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi
expected=$(printf '%s\n' README.md Uninstall.exe dravix-emulator.exe frp-hub.exe \
  golfers-guide.md sevrin-bridge.exe sevrin.exe sevrin.sample.json sim-listener.exe)
got=$(cd "$folder" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort)
if [ "$got" != "$expected" ]; then
  echo "check-installer: $folder holds other files than expected:" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi
cmp -s "$ROOT/README.md" "$folder/README.md" || fail "the installed README differs from README.md"

[ -f "$shortcut" ] || fail "$setup made no Start-menu shortcut $shortcut"
grep -qaF 'C:\Program Files\Sevrin\sevrin.exe' "$shortcut" ||
  fail "the Start-menu shortcut $shortcut does not lead to C:\\Program Files\\Sevrin\\sevrin.exe"
# No desktop icon, no Uninstall entry in the Start menu.
others=$(find "$drive_c" -name '*.lnk' -newer "$work/before" ! -path "$shortcut")
[ -z "$others" ] || fail "$setup made other shortcuts: $(echo "$others" | tr '\n' ' ')"

wine reg query "$uninstall_key" /v DisplayName </dev/null >"$work/reg.out" 2>&1 ||
  fail "$setup made no uninstall entry $uninstall_key"
grep -q 'Sevrin' "$work/reg.out" || fail "the uninstall entry $uninstall_key does not name Sevrin"

(cd "$folder" && wine ./sevrin-bridge.exe --version </dev/null >"$work/version.out" 2>&1) ||
  fail "the installed sevrin-bridge.exe --version failed: $(head -n1 "$work/version.out")"
out=$(tr -d '\r' <"$work/version.out")
case "$out" in
  *"$version"*) ;;
  *) fail "the installed sevrin-bridge.exe --version printed '$out', not the version $version" ;;
esac

# The uninstaller copies itself to the temporary folder, starts that copy and
# returns at once; the copy removes the Start-menu folder last.
wine "$folder/Uninstall.exe" /S </dev/null >"$work/uninstall.out" 2>&1 ||
  fail "the silent uninstall failed: $(head -n1 "$work/uninstall.out")"
for _ in $(seq 300); do
  [ -e "$folder" ] || [ -e "$menu" ] || break
  sleep 0.1
done
[ ! -e "$folder/sevrin.exe" ] || fail "the uninstall left the programs in $folder"
[ ! -e "$folder" ] || fail "the uninstall left the folder $folder"
[ ! -e "$shortcut" ] || fail "the uninstall left the Start-menu shortcut $shortcut"
[ ! -e "$menu" ] || fail "the uninstall left the Start-menu folder $menu"
if wine reg query "$uninstall_key" </dev/null >"$work/reg.out" 2>&1; then
  fail "the uninstall left the entry $uninstall_key"
fi
expected=$(rule delete sevrin.exe; rule delete sevrin-bridge.exe)
got=$(netsh_calls)
[ "$got" = "$expected" ] || fail "the uninstall ran other firewall commands than the two deletes: $(echo "$got" | paste -s -d'|')"

echo "check-installer: $setup installs the five programs, README.md, golfers-guide.md, sevrin.sample.json, a Start-menu shortcut and the firewall rules; bridge $out; uninstalls cleanly"
