#!/usr/bin/env bash
# The portable ZIP as a user gets it: unpacked into a folder with Cyrillic
# letters and spaces in a fresh wine prefix with a Russian locale, started
# from a working folder of the same kind, with nothing from the build on the
# search path. First without tdjson.dll (the package has none): loginkit.exe
# without settings.json and with them. With the stand-in tdjson.dll beside
# the programs loginkit.exe signs in; without it again, a run in orvanta.exe's
# window must say in its log what is missing and go on; with it, a run
# through the window writes both workbooks and the document.
#   package_check.sh <zip> <stand-in tdjson.dll> <world> <locales> <wine> <clipboard_text.exe>
set -euo pipefail
zip=$1 stand_in=$2 world=$3 locales=$4 wine=$5 clipboard=$6
wineserver=${wine%wine64}wineserver64
source "$(dirname "$0")/../../../scripts/wine_prefix.sh"
[[ -f "$zip" ]] || { echo "no package at $zip (scripts/windows_package.sh makes it)"; exit 1; }

failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-package.XXXXXX")
export WINEPREFIX="$scratch/prefix"
export LOCPATH="$locales" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
unset WINEPATH
xvfb=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of the test's own; every wine process of the prefix (its
# desktop process too) must see it from the first.
wine_display_start 1024x768x24

wine_prefix_make "$wine" "$WINEPREFIX"

programs="$WINEPREFIX/drive_c/Программы Ивана"
work="$WINEPREFIX/drive_c/users/Public/Рабочая папка Ивана"
mkdir -p "$programs" "$work"
(cd "$programs" && unzip -q "$zip")
package_name=$(basename "$zip" .zip)
program_dir="$programs/$package_name"
windows_dir="C:\\Программы Ивана\\$package_name"

expected_files="Qt6Core.dll
Qt6Gui.dll
Qt6Widgets.dll
imageformats/qgif.dll
imageformats/qico.dll
imageformats/qjpeg.dll
libgcc_s_seh-1.dll
libstdc++-6.dll
libwinpthread-1.dll
loginkit.exe
orvanta.exe
platforms/qwindows.dll
styles/qwindowsvistastyle.dll
ПРОЧТИ.txt"
files=$(cd "$program_dir" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[[ "$files" == "$(LC_ALL=C sort <<<"$expected_files")" ]] || fail "the package holds:
$files"
grep -q 'tdjson.dll' "$program_dir/ПРОЧТИ.txt" || fail "ПРОЧТИ.txt does not say where tdjson.dll goes"

# Runs a program of the package in the working folder; its output (UTF-8
# through a pipe) in $out, its status in $status.
run_console() {
  local program=$1 input=$2
  status=0
  out=$(cd "$work" && printf '%s' "$input" | "$wine" "$windows_dir\\$program") || status=$?
}

run_console loginkit.exe ""
[[ $status -eq 0 ]] || fail "loginkit.exe without settings.json ended with $status"
[[ "$out" == $'Файл settings.json не найден. Сначала настройте API в основном приложении.\r' ]] ||
  fail "loginkit.exe without settings.json said: $out"

# Written by hand, as the user guide allows: the API hash is protected at
# the next save from the dialog.
printf '{"api_id": "12345", "api_hash": "0123456789abcdef0123456789abcdef"}' >"$work/settings.json"
cp "$world" "$work/stand_in_world.json"
missing_tdjson="Не удалось загрузить библиотеку TDLib (tdjson.dll). Она должна лежать рядом с программой. Как её получить, написано в ПРОЧТИ.txt."

run_console loginkit.exe $'+7 999 000-00-00\r\n24680\r\n'
[[ $status -eq 1 ]] || fail "loginkit.exe without tdjson.dll ended with $status"
[[ "$out" == *"Ошибка: $missing_tdjson"* ]] || fail "loginkit.exe without tdjson.dll said: $out"

# Starts orvanta.exe in the working folder and a run of the channel through
# its window: the link typed into the focused field, then the start button,
# seven fields further on (the count, the size, the download switch, then the
# period row's two dates and the statistics switch).
start_run() {
  (cd "$work" && exec "$wine" "$windows_dir\\orvanta.exe") >"$scratch/orvanta.out" 2>&1 &
  orvanta=$!
  # Searched again and again rather than with --sync: a window of wine's that
  # goes away while xdotool walks the tree ends that search with BadWindow.
  window=""
  for _ in $(seq 1 120); do
    window=$(xdotool search --onlyvisible --name '^Orvanta$' 2>/dev/null | head -n 1) || true
    [[ -n "$window" ]] && break
    sleep 0.5
  done
  if [[ -z "$window" ]]; then
    fail "orvanta.exe showed no window: $(cat "$scratch/orvanta.out")"
    return 1
  fi
  xdotool windowfocus --sync "$window"
  xdotool type --delay 20 'https://t.me/news_channel'
  xdotool key Tab Tab Tab Tab Tab Tab Tab space
}

# The log pane's text, through the clipboard.
log_text() {
  xdotool mousemove --window "$window" 320 400 click 1
  xdotool key ctrl+a ctrl+c
  sleep 0.5
  "$wine" "$clipboard" 2>/dev/null || true
}

wait_for_log_line() {
  local line=$1 log=""
  for _ in $(seq 1 60); do
    log=$(log_text)
    [[ "$log" == *"$line"* ]] && return 0
    sleep 1
  done
  fail "the log never showed '$line': $log"
  return 1
}

cp "$stand_in" "$program_dir/tdjson.dll"
run_console loginkit.exe $'+7 999 000-00-00\r\n24680\r\n'
[[ $status -eq 0 ]] || fail "loginkit.exe over the stand-in ended with $status: $out"
[[ "$out" == *"Сессия успешно создана и сохранена в telegram_session.txt"* ]] ||
  fail "loginkit.exe over the stand-in said: $out"

# The session stays, the library goes: the run must say what is missing.
rm "$program_dir/tdjson.dll"
if start_run; then
  if wait_for_log_line "Парсинг завершен!"; then
    log=$(log_text)
    [[ "$log" == *"Ошибка: $missing_tdjson"* ]] || fail "the run without tdjson.dll logged: $log"
  fi
  kill -0 "$orvanta" 2>/dev/null || fail "orvanta.exe ended during a run without tdjson.dll"
  compgen -G "$work/*.xlsx" >/dev/null && fail "a run without tdjson.dll wrote a workbook"
  # As a user closes it, through the keyboard: the window goes at the press
  # already, so a release sent to it (xdotool key --window) would find no
  # window (BadWindow).
  xdotool windowfocus --sync "$window" key alt+F4
  status=0
  timeout 30 tail --pid="$orvanta" -f /dev/null || fail "orvanta.exe did not close"
  wait "$orvanta" || status=$?
  [[ $status -eq 0 ]] || fail "orvanta.exe closed with $status: $(cat "$scratch/orvanta.out")"
fi

cp "$stand_in" "$program_dir/tdjson.dll"
if start_run; then
  disown "$orvanta"  # ended with the prefix's server
  document="$work/downloads/channel_1234567890/msg_2_20231114_224820.pdf"
  for _ in $(seq 1 60); do
    compgen -G "$work/messages_channel_1234567890_*.xlsx" >/dev/null && break
    sleep 1
  done
  compgen -G "$work/users_channel_1234567890_*.xlsx" >/dev/null || fail "no member workbook"
  compgen -G "$work/messages_channel_1234567890_*.xlsx" >/dev/null || fail "no message workbook"
  [[ "$(cat "$document" 2>/dev/null)" == "%PDF-1.4 stand-in report" ]] || fail "the document is not there"
  # How the run's end goes under wine's default heap is for the whole-run
  # checks of the window to tell; here the package's part is done.
fi

if ((failures > 0)); then
  exit 1
fi
echo "the package unpacks and runs"
