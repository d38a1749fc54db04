#!/usr/bin/env bash
# Builds the Debian package from the default build (build/, already built)
# and checks it: lintian, the desktop entry, the AppStream metadata, the
# service unit, the file list and modes, the maintainer scripts (under dpkg,
# in a throwaway root) and the installed bridge's --version and --help. Each failure prints one line; the status is 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
failures=0
fail() {
  echo "check-package: $*" >&2
  failures=$((failures + 1))
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt" 2>/dev/null || true)
[ -n "$version" ] || { echo "check-package: no configured build in $BUILD/ (run cmake --preset default)" >&2; exit 1; }
deb="$BUILD/sevrin_${version}_$(dpkg --print-architecture).deb"

rm -f "$deb"
# The folders in the package get their modes from the umask.
if ! cpack_log=$(cd "$BUILD" && umask 022 && cpack -G DEB 2>&1) || [ ! -f "$deb" ]; then
  echo "$cpack_log" >&2
  echo "check-package: cpack -G DEB in $BUILD/ made no $deb" >&2
  exit 1
fi
echo "check-package: built $deb"

work=$(mktemp -d "${TMPDIR:-/tmp}/sevrin-check-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
root="$work/root"
dpkg-deb -x "$deb" "$root"

# Errors and warnings fail; the overrides shipped in the package stand.
# (Root gets a one-line notice from lintian on stderr; it says nothing about the package.)
if ! lintian_out=$(lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)); then
  echo "$lintian_out" >&2
  fail "lintian found errors or warnings in $deb"
elif [ -n "$lintian_out" ]; then
  echo "$lintian_out"
fi

desktop="$root/usr/share/applications/invalid.sevrin.Sevrin.desktop"
if [ ! -f "$desktop" ]; then
  fail "no desktop entry in the package (usr/share/applications/invalid.sevrin.Sevrin.desktop)"
elif ! out=$(desktop-file-validate "$desktop" 2>&1) || [ -n "$out" ]; then
  echo "$out" >&2
  fail "desktop-file-validate rejects usr/share/applications/invalid.sevrin.Sevrin.desktop"
fi

metainfo="$root/usr/share/metainfo/invalid.sevrin.Sevrin.metainfo.xml"
if [ ! -f "$metainfo" ]; then
  fail "no AppStream metadata in the package (usr/share/metainfo/invalid.sevrin.Sevrin.metainfo.xml)"
else
  if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
    echo "$out" >&2
    fail "appstreamcli validate rejects usr/share/metainfo/invalid.sevrin.Sevrin.metainfo.xml"
  fi
  newest=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2 || true)
  [ "$newest" = "$version" ] || fail "newest release in the AppStream metadata is '$newest', the package is $version"
fi

changelog_version=$(zcat "$root/usr/share/doc/sevrin/changelog.gz" 2>/dev/null | sed -n '1s/^sevrin (\([^)]*\)).*/\1/p')
[ "$changelog_version" = "$version" ] ||
  fail "newest entry of usr/share/doc/sevrin/changelog.gz is '$changelog_version', the package is $version"

# systemd-analyze wants the ExecStart program to exist and looks up the
# Documentation= man page: point both at the unpacked package.
unit="$root/usr/lib/systemd/system/sevrin-bridge.service"
if [ ! -f "$unit" ]; then
  fail "no service unit in the package (usr/lib/systemd/system/sevrin-bridge.service)"
else
  mkdir "$work/unit"
  sed "s|^ExecStart=/usr/bin/|ExecStart=$root/usr/bin/|" "$unit" >"$work/unit/sevrin-bridge.service"
  if ! out=$(MANPATH="$root/usr/share/man" systemd-analyze verify "$work/unit/sevrin-bridge.service" 2>&1) ||
    [ -n "$out" ]; then
    echo "$out" >&2
    fail "systemd-analyze verify rejects usr/lib/systemd/system/sevrin-bridge.service"
  fi
fi

# Every file the package must hold, with its mode; all owned by root.
expected="-rwxr-xr-x ./usr/bin/sevrin
-rwxr-xr-x ./usr/bin/sevrin-bridge
-rwxr-xr-x ./usr/bin/frp-hub
-rwxr-xr-x ./usr/bin/dravix-emulator
-rwxr-xr-x ./usr/bin/sim-listener
-rw-r--r-- ./usr/lib/systemd/system/sevrin-bridge.service
-rw------- ./etc/sevrin/sevrin.json
-rw-r--r-- ./usr/share/applications/invalid.sevrin.Sevrin.desktop
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/sevrin.svg
-rw-r--r-- ./usr/share/metainfo/invalid.sevrin.Sevrin.metainfo.xml
-rw-r--r-- ./usr/share/man/man1/sevrin.1.gz
-rw-r--r-- ./usr/share/man/man1/sevrin-bridge.1.gz
-rw-r--r-- ./usr/share/man/man1/frp-hub.1.gz
-rw-r--r-- ./usr/share/man/man1/dravix-emulator.1.gz
-rw-r--r-- ./usr/share/man/man1/sim-listener.1.gz
-rw-r--r-- ./usr/share/doc/sevrin/README.md
-rw-r--r-- ./usr/share/doc/sevrin/golfers-guide.md
-rw-r--r-- ./usr/share/doc/sevrin/sevrin.sample.json
-rw-r--r-- ./usr/share/doc/sevrin/copyright
-rw-r--r-- ./usr/share/doc/sevrin/changelog.gz
-rw-r--r-- ./usr/share/lintian/overrides/sevrin"
listing=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --numeric-owner)
while read -r want path; do
  line=$(awk -v p="$path" '$6 == p' <<<"$listing")
  if [ -z "$line" ]; then
    fail "package lacks ${path#.}"
    continue
  fi
  read -r got owner _ <<<"$line"
  [ "$got" = "$want" ] || fail "${path#.} has mode $got, wants $want"
  [ "$owner" = "0/0" ] || fail "${path#.} is owned by $owner, wants 0/0 (root)"
done <<<"$expected"
unwanted=$(awk '$1 !~ /^[-d]/ || $2 != "0/0" || ($1 ~ /^d/ && $1 != "drwxr-xr-x")' <<<"$listing")
[ -z "$unwanted" ] || fail "odd entries in the package (links, setuid, other owners or directory modes): $(head -1 <<<"$unwanted")"
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed -n 's|^\./||; /^\(pre\|post\)\(inst\|rm\)$/p' | LC_ALL=C sort | tr '\n' ' ')
[ "$scripts" = "postinst postrm prerm " ] ||
  fail "maintainer scripts are '$scripts', wants 'postinst postrm prerm '"
# The service is never enabled or started by installing: its user decides.
mkdir "$work/control"
dpkg-deb -e "$deb" "$work/control"
if grep -vh '^[[:space:]]*#' "$work/control"/p* | grep -nwE 'enable|start|deb-systemd-helper'; then
  fail "a maintainer script enables or starts the service"
fi
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* && $depends == *libqt6widgets6* ]] ||
  fail "Depends '$depends' lacks libc6 or libqt6widgets6: dpkg-shlibdeps did not run?"

# The installed bridge, from the unpacked root: only --version and --help,
# which start nothing.
bridge="$root/usr/bin/sevrin-bridge"
export XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state" XDG_DATA_HOME="$work/data"
if ! out=$("$bridge" --version 2>&1); then
  fail "$bridge --version exited with a failure status: $out"
elif [ "$out" != "sevrin-bridge $version" ]; then
  fail "$bridge --version says '$out', wants 'sevrin-bridge $version'"
fi
if ! out=$("$bridge" --help 2>&1); then
  fail "$bridge --help exited with a failure status"
elif [[ $(head -1 <<<"$out") != "Usage: sevrin-bridge [options]" || $out != *--settings* || $out != *"Exit status"* ]]; then
  fail "$bridge --help does not print the usage (first line: '$(head -1 <<<"$out")')"
fi

# The package's life under dpkg itself: installing the previous version,
# upgrading to this one, removing and purging it, in a throwaway root that
# holds only a shell and stand-ins for systemctl and deb-systemd-invoke. The
# stand-ins record each call and whether the bridge's binary is there at that
# moment, so the order shows that no service can go on running a deleted
# binary. dpkg runs the scripts chrooted: root only.
lifecycle() {
  local chroot="$work/chroot" calls lib
  mkdir -p "$chroot/bin" "$chroot/usr/bin" "$chroot/run/systemd/system" "$chroot/tmp" \
    "$chroot/var/lib/dpkg/info" "$chroot/var/lib/dpkg/updates" "$chroot/var/lib/dpkg/triggers"
  : >"$chroot/var/lib/dpkg/status"
  # The scripts' output goes to /dev/null: a plain file serves.
  mkdir "$chroot/dev"
  : >"$chroot/dev/null"
  chmod 666 "$chroot/dev/null"
  : >"$chroot/var/lib/dpkg/available"
  cp /usr/bin/dash "$chroot/bin/sh"
  for lib in $(ldd /usr/bin/dash | grep -o '/[^ ]*'); do
    mkdir -p "$chroot$(dirname "$lib")"
    cp -L "$lib" "$chroot$lib"
  done
  for tool in systemctl deb-systemd-invoke; do
    printf '%s\n' '#!/bin/sh' \
      'if [ -e /usr/bin/sevrin-bridge ]; then b=binary; else b=no-binary; fi' \
      "echo \"\$DPKG_MAINTSCRIPT_NAME $tool \$* (\$b)\" >>/calls" >"$chroot/usr/bin/$tool"
    chmod 755 "$chroot/usr/bin/$tool"
  done
  # The previous version: the same files under a lower version number.
  local previous="$work/previous.deb"
  dpkg-deb -R "$deb" "$work/previous"
  sed -i "s/^Version: .*/Version: ${version}~previous/" "$work/previous/DEBIAN/control"
  dpkg-deb -b "$work/previous" "$previous" >/dev/null

  local step out
  for step in "-i $previous" "-i $deb" "-r sevrin" "-P sevrin"; do
    # shellcheck disable=SC2086 # the step is an option and its operand
    if ! out=$(dpkg --root="$chroot" --force-depends --force-bad-path $step 2>&1); then
      echo "$out" >&2
      fail "dpkg $step failed in the throwaway root"
      return
    fi
  done
  calls=$(cat "$chroot/calls" 2>/dev/null || true)
  local wanted="postinst systemctl --system daemon-reload (binary)
postrm systemctl --system daemon-reload (binary)
postinst systemctl --system daemon-reload (binary)
postinst deb-systemd-invoke try-restart sevrin-bridge.service (binary)
prerm deb-systemd-invoke stop sevrin-bridge.service (binary)
postrm systemctl --system daemon-reload (no-binary)
postrm systemctl --system daemon-reload (no-binary)"
  if [ "$calls" != "$wanted" ]; then
    printf 'got:\n%s\nwanted:\n%s\n' "$calls" "$wanted" >&2
    fail "install, upgrade, removal and purge made other service calls than these"
  fi
  [ ! -e "$chroot/usr/bin/sevrin-bridge" ] || fail "the removed package left usr/bin/sevrin-bridge"
  [ ! -e "$chroot/etc/sevrin/sevrin.json" ] || fail "the purged package left etc/sevrin/sevrin.json"
  echo "check-package: install, upgrade from ${version}~previous, removal and purge make the right service calls"
}
if [ "$(id -u)" -eq 0 ]; then
  lifecycle
else
  echo "check-package: install/upgrade/removal under dpkg skipped: dpkg needs root to run the scripts chrooted"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: $deb passes lintian, desktop-file-validate, appstreamcli, systemd-analyze and the file checks"
