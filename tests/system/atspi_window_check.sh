#!/usr/bin/env bash
# Drives the main window through the accessibility bridge, as a screen reader
# or an accessibility-based tool would: a private X server (Xvfb) and a private
# D-Bus session, so nothing of the desktop it runs on is touched.
# Usage: atspi_window_check.sh <orvanta program> <folder of the stand-in libtdjson>
# Exit 77 (skipped) only when Xvfb, dbus-run-session or pyatspi is missing.
set -euo pipefail

program=${1:?usage: atspi_window_check.sh <orvanta program> <stand-in folder>}
stand_in_dir=${2:?usage: atspi_window_check.sh <orvanta program> <stand-in folder>}
here=$(cd "$(dirname "$0")" && pwd)

# Debian's own interpreter carries python3-pyatspi, whatever else is on PATH.
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3 || true)

for tool in Xvfb dbus-run-session xdotool "$python"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: ${tool:-python3} is not installed"
    exit 77
  fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: python3-pyatspi is not installed"
  exit 77
fi
if [[ ! -x "$program" || ! -f "$stand_in_dir/libtdjson.so" ]]; then
  echo "FAIL: $program or $stand_in_dir/libtdjson.so is missing; build first"
  exit 1
fi

# A runtime folder of its own: the accessibility bus's launcher keeps its
# socket there under the display's number, which a check run just before on
# the same number could still hold.
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
export XDG_RUNTIME_DIR=$runtime_dir

# -B: the shared module is imported without leaving bytecode in the source tree.
dbus-run-session -- "$python" -B "$here/atspi_window_check.py" "$program" "$stand_in_dir"
