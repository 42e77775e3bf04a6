#!/usr/bin/env bash
# Pastes with real key presses on a private X server (Xvfb), in a US, a
# Russian and a Russian+US layout, with the clipboard held by another process.
# Usage: paste_keys_x11.sh <path of the paste_probe program>
# Exit 77 (skipped) only when Xvfb, xdotool, setxkbmap or python3 is missing.
set -euo pipefail

probe=${1:?usage: paste_keys_x11.sh <paste_probe program>}
here=$(cd "$(dirname "$0")" && pwd)

for tool in Xvfb xdotool setxkbmap python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
if [[ ! -x "$probe" ]]; then
  echo "FAIL: $probe is missing; build the paste_probe target first"
  exit 1
fi

# -B: the shared module is imported without leaving bytecode in the source tree.
exec python3 -B "$here/paste_keys_x11.py" "$probe"
