# Sourced by the scripts that show Windows windows under Wine: a virtual X
# screen and this prefix's Wine server on it. Needs WINEPREFIX and a fail
# function; sets DISPLAY and WINE_DISPLAY_XVFB_PID. The caller ends both with
# wine_display_stop.

# wine_display_start WORKDIR
wine_display_start() {
  local work=$1
  # Always the same size: Wine keeps the screen's size per prefix.
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
  WINE_DISPLAY_XVFB_PID=$!
  exec 3>&-
  local _
  for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb did not start: $(head -n1 "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"

  # Wine's desktop services take the display of the program that starts
  # them: start them over on this screen.
  wineserver -k 2>/dev/null || true
  umask 077
  wineserver -p
  # Title bars without a window manager; caption buttons need Wine's fonts
  # in the prefix; Chinese texts need a font with the glyphs; a crash must
  # end the run, not wait on winedbg's dialog.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -n /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  local zenhei=/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc
  if [ -f "$zenhei" ]; then cp -n "$zenhei" "$WINEPREFIX/drive_c/windows/Fonts/"; fi
  wine_display_reg 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N
  wine_display_reg 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0
  local face
  for face in Tahoma 'MS Shell Dlg' 'MS Shell Dlg 2'; do
    wine_display_reg 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
      /v "$face" /t REG_MULTI_SZ /d 'wqy-zenhei.ttc,WenQuanYi Zen Hei'
  done
  wineboot >/dev/null 2>&1 </dev/null
}

wine_display_reg() {
  wine reg add "$@" /f >/dev/null 2>&1 </dev/null || fail "wine reg add $*"
}

# Ends this prefix's Wine server (and the services that hold the display),
# then the X server.
wine_display_stop() {
  wineserver -k 2>/dev/null || true
  if [ -n "${WINE_DISPLAY_XVFB_PID:-}" ]; then
    kill "$WINE_DISPLAY_XVFB_PID" 2>/dev/null || true
    wait "$WINE_DISPLAY_XVFB_PID" 2>/dev/null || true
  fi
}
