#!/usr/bin/env bash
# Builds the Windows zip from build-windows and checks it: exactly the three
# programs, the README and the sample settings file, in one top folder; the
# unpacked bridge runs and tells its version. Needs the Wine prefix and server
# of scripts/test-windows.sh.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-locale.sh
. "$ROOT/scripts/wine-locale.sh"
cd "$ROOT/build-windows"

fail() {
  echo "check-zip: $*" >&2
  exit 1
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' CMakeCache.txt)
[ -n "$version" ] || fail "no project version in build-windows/CMakeCache.txt"
top="sevrin-$version-windows-x64"
zip="$top.zip"
rm -f "$zip"
nice -n 10 cpack -G ZIP >/dev/null || fail "cpack -G ZIP failed"
[ -f "$zip" ] || fail "cpack made no $zip"

expected=$(printf '%s\n' "$top/README.md" "$top/dravix-emulator.exe" "$top/frp-hub.exe" \
  "$top/golfers-guide.md" "$top/sevrin-bridge.exe" "$top/sevrin.exe" "$top/sevrin.sample.json" "$top/sim-listener.exe")
got=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort)
if [ "$got" != "$expected" ]; then
  echo "check-zip: $zip holds other files than expected:" >&2
  diff <(echo "$expected") <(echo "$got") >&2 || true
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/sevrin-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
cmp -s "$ROOT/README.md" "$work/$top/README.md" || fail "the README in $zip differs from README.md"
python3 -m json.tool "$work/$top/sevrin.sample.json" >/dev/null ||
  fail "the sample settings file in $zip is not valid JSON"
# Into a file: a Wine service started by this call would hold a pipe open.
(cd "$work/$top" && wine ./sevrin-bridge.exe --version </dev/null >"$work/version.out" 2>&1) ||
  fail "the zipped sevrin-bridge.exe --version failed: $(head -n1 "$work/version.out")"
out=$(tr -d '\r' <"$work/version.out")
case "$out" in
  *"$version"*) ;;
  *) fail "the zipped sevrin-bridge.exe --version printed '$out', not the version $version" ;;
esac
echo "check-zip: $zip: the five programs, README.md, golfers-guide.md and sevrin.sample.json; bridge $out"
