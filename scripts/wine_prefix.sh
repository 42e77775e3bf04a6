# The wine prefix the Windows build runs in, made one way for the Windows
# stage (scripts/ci/windows_core.sh), the check of the portable ZIP
# (tests/windows/package/package_check.sh) and the README's pictures
# (scripts/screenshot_windows.sh). Sourced; it runs nothing by itself.
#
#   wine_prefix_make <wine64> <prefix folder>
# exports WINEPREFIX and the variables every later wine command of the caller
# needs, creates the prefix and ends the session that created it. The
# caller's next wine command starts a session of the finished prefix, on the
# display then in DISPLAY.
#
#   wine_display_start <screen, e.g. 1024x768x24>
# starts an X server of the caller's own (Xvfb), sets xvfb to its process id
# for the caller's cleanup and exports DISPLAY: every wine process of the
# prefix, its desktop process too, must see the display from the first.

wine_prefix_make() {
  local wine=$1
  local wineserver=${wine%wine64}wineserver64
  export WINEPREFIX=$2
  export WINEDEBUG=-all
  # No Mono or Gecko to install, and no window to show them in.
  export WINEDLLOVERRIDES="mscoree,mshtml="

  if [[ ! -f /usr/share/wine/fonts/tahoma.ttf ]]; then
    echo "wine's fonts are missing (Tahoma behind MS Shell Dlg): scripts/install_deps.sh --with-windows" >&2
    return 1
  fi
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1
  # Windows' own fonts, as every Windows has them: Qt's default font there
  # is "MS Shell Dlg 2", which wine puts Tahoma behind; without it the
  # fields that keep the default font (the message count, the size limit)
  # draw no text at all. Marlett draws the frames' buttons. Debian's
  # fonts-wine brings wine's own, which this wine does not look for where
  # Debian puts them.
  cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"
  # A crash ends the program at once instead of waiting in wine's dialog.
  "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # No window manager runs on the displays these prefixes draw on (Xvfb).
  # A window that wine leaves to one waits for it two seconds at every hide
  # (winex11: "wait_for_withdrawn_state ... wait timed out"), at each message
  # box, dialog and window closed; wine places and frames the windows itself.
  "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  # wine runs "wineboot --init" itself when it creates a prefix, so the one
  # above runs a second time in the same session, and each run starts a
  # service manager (services.exe). A service started later, such as RpcSs,
  # which each desktop process (explorer.exe) starts, may report to the
  # other manager, and StartService gives up after ten seconds
  # (ERROR_SERVICE_REQUEST_TIMEOUT): ten seconds whenever a program opens a
  # window while no desktop process runs (it ends with the last program),
  # so before every widget test. The next session has one manager.
  "$wineserver" -w
}

wine_display_start() {
  local number_file number
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb=$!
  for _ in $(seq 400); do
    [[ -s $number_file ]] && break
    sleep 0.05
  done
  number=$(head -n 1 "$number_file")
  rm -f "$number_file"
  if [[ -z $number ]]; then
    echo "Xvfb did not start" >&2
    return 1
  fi
  export DISPLAY=":$number"
}
