#!/usr/bin/env bash
# Takes the README's pictures under a private X server: docs/main_window.png,
# the main window as a new user first sees it (an empty working folder), and,
# through scripts/screenshot_run.py on the stand-in TDLib, docs/main_window_run.png
# (a run with its progress bar moving) and docs/settings_dialog.png (the API
# settings with the proxy row). Builds nothing; build the orvanta and
# tdjson_stand_in targets first.
# Usage: scripts/screenshot.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build}")
program=$build/bin/orvanta
stand_in=$build/stand_in
output=$PWD/docs/main_window.png
if [[ ! -x $program || ! -f $stand_in/libtdjson.so ]]; then
  echo "$program or $stand_in/libtdjson.so is missing: build first (./run or ./test)" >&2
  exit 1
fi
for tool in Xvfb xdotool import dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install_deps.sh --with-tests" >&2; exit 1; }
done

workdir=$(mktemp -d)
display_file=$(mktemp)
server_pid=
program_pid=
cleanup() {
  [[ -n $program_pid ]] && kill "$program_pid" 2>/dev/null || true
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$workdir" "$display_file"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the given descriptor.
exec 3>"$display_file"
Xvfb -displayfd 3 -screen 0 800x650x24 -nolisten tcp >/dev/null 2>&1 &
server_pid=$!
exec 3>&-
for _ in $(seq 50); do
  [[ -s $display_file ]] && break
  sleep 0.1
done
[[ -s $display_file ]] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$display_file")"

(cd "$workdir" && QT_QPA_PLATFORM=xcb exec "$program") &
program_pid=$!
window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orvanta$' | head -n1)
sleep 1  # let the first paint finish

mkdir -p "$(dirname "$output")"
import -window "$window" "$output"
echo "wrote $output"
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true
program_pid=

# The run and the dialog, driven through the accessibility bridge.
QT_QPA_PLATFORM=xcb dbus-run-session -- /usr/bin/python3 scripts/screenshot_run.py \
  "$program" "$stand_in" "$PWD/docs"
