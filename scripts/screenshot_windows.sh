#!/usr/bin/env bash
# Takes the README's pictures of the Windows build under wine:
# docs/main_window_wine.png, orvanta.exe's window after a whole run over the
# stand-in tdjson.dll, and docs/settings_dialog_wine.png, its API settings
# dialog with the proxy row. The portable ZIP is unpacked into a fresh wine
# prefix with a Russian locale, as a user unpacks it, in a folder with
# Cyrillic letters and spaces; loginkit.exe signs in over the stand-in first,
# so the run finds a session.
# Builds nothing but the ZIP (scripts/windows_package.sh); build the
# mingw-wine preset first.
# Usage: scripts/screenshot_windows.sh [build folder, default build-windows]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine_prefix.sh

build=$(realpath -m "${1:-build-windows}")
stand_in=$build/stand_in/tdjson.dll
locales=$build/locale
docs=$PWD/docs
world=$PWD/tests/windows/package/stand_in_world.json
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
if [[ ! -f $build/bin/orvanta.exe || ! -f $stand_in || ! -d $locales/ru_RU.UTF-8 ]]; then
  echo "$build is not a built mingw-wine folder: cmake --preset mingw-wine && cmake --build --preset mingw-wine" >&2
  exit 1
fi
for tool in Xvfb xdotool import unzip "$wine"; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install_deps.sh --with-windows" >&2; exit 1; }
done

zip=$(scripts/windows_package.sh "$build")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/orvanta-pictures.XXXXXX")
# Windows takes its ANSI code page (1251) and the UI's language from here.
export WINEPREFIX="$scratch/prefix"
export LOCPATH="$locales" LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8
unset WINEPATH
xvfb=""
cleanup() {
  "$wineserver" -k >/dev/null 2>&1 || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

# The display comes first: wine's desktop process, started with the prefix,
# must see it.
wine_display_start 900x700x24

wine_prefix_make "$wine" "$WINEPREFIX"

programs="$WINEPREFIX/drive_c/Программы"
work="$WINEPREFIX/drive_c/users/Public/Рабочий стол/орванта тест"
mkdir -p "$programs" "$work"
(cd "$programs" && unzip -q "$zip")
name=$(basename "$zip" .zip)
windows_dir="C:\\Программы\\$name"
cp "$stand_in" "$programs/$name/tdjson.dll"

printf '%s' '{"api_id": "12345", "api_hash": "0123456789abcdef0123456789abcdef",' \
  ' "max_file_size_mb": "5", "proxy": "socks5://127.0.0.1:1080"}' >"$work/settings.json"
cp "$world" "$work/stand_in_world.json"
(cd "$work" && printf '+7 999 000-00-00\r\n24680\r\n' | "$wine" "$windows_dir\\loginkit.exe" >/dev/null) ||
  { echo "loginkit.exe did not sign in over the stand-in" >&2; exit 1; }

(cd "$work" && exec "$wine" "$windows_dir\\orvanta.exe") >"$scratch/orvanta.out" 2>&1 &
disown $!  # ended with the prefix's server
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^Orvanta$' | head -n 1) || true
[[ -n $window ]] || { echo "orvanta.exe showed no window: $(cat "$scratch/orvanta.out")" >&2; exit 1; }
xdotool windowfocus --sync "$window"
# The link into the focused field, then the start button seven fields on
# (past the first option row and the period row).
xdotool type --delay 20 'https://t.me/news_channel'
xdotool key Tab Tab Tab Tab Tab Tab Tab space
for _ in $(seq 60); do
  compgen -G "$work/messages_channel_1234567890_*.xlsx" >/dev/null && break
  sleep 1
done
compgen -G "$work/messages_channel_1234567890_*.xlsx" >/dev/null ||
  { echo "the run wrote no message workbook" >&2; exit 1; }
sleep 3  # the run's last log lines and the bar's end

mkdir -p "$docs"
import -window "$window" "$docs/main_window_wine.png"
echo "wrote $docs/main_window_wine.png"

# "Настройки API" stands at the top bar's right end, whatever the width,
# under the frame's title bar that wine draws.
width=$(xdotool getwindowgeometry --shell "$window" | sed -n 's/^WIDTH=//p')
xdotool mousemove --window "$window" $((width - 50)) 45 click 1
dialog=""
for _ in $(seq 40); do
  dialog=$(xdotool search --onlyvisible --name '^Настройки API$' | grep -vx "$window" | head -n 1) || true
  [[ -n $dialog ]] && break
  sleep 0.5
done
[[ -n $dialog ]] || { echo "the API settings dialog did not open" >&2; exit 1; }
sleep 2  # the first paint of a window just mapped
import -window "$dialog" "$docs/settings_dialog_wine.png"
echo "wrote $docs/settings_dialog_wine.png"
