#!/usr/bin/env bash
# Drives the main window through the accessibility bridge, as a screen reader
# or an accessibility-based tool would: a private X server (Xvfb) and a private
# D-Bus session, so nothing of the desktop it runs on is touched.
# Usage: atspi_window_check.sh <path of the orvanta program>
# Exit 77 (skipped) only when Xvfb, dbus-run-session or pyatspi is missing.
set -euo pipefail

program=${1:?usage: atspi_window_check.sh <orvanta program>}
here=$(cd "$(dirname "$0")" && pwd)

# Debian's own interpreter carries python3-pyatspi, whatever else is on PATH.
python=/usr/bin/python3
[[ -x $python ]] || python=$(command -v python3 || true)

for tool in Xvfb dbus-run-session "$python"; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: ${tool:-python3} is not installed"
    exit 77
  fi
done
if ! "$python" -c 'import pyatspi' 2>/dev/null; then
  echo "SKIP: python3-pyatspi is not installed"
  exit 77
fi
if [[ ! -x "$program" ]]; then
  echo "FAIL: $program is missing; build the orvanta target first"
  exit 1
fi

exec dbus-run-session -- "$python" "$here/atspi_window_check.py" "$program"
