#!/usr/bin/env bash
# Runs a Qt Test program under wine on Qt's windows platform and prints the
# program's own report: under wine a Qt Test's standard output never reaches
# the pipe, so the report goes to a file (-o). The X display is the Windows
# stage's (scripts/ci/windows_core.sh), which wine's desktop lives on.
#   qt_test_under_wine.sh <wine> <program.exe> [Qt Test arguments...]
set -u
wine=$1
program=$2
shift 2
if [[ -z ${DISPLAY:-} ]]; then
  echo "no X display: run the Windows stage, or start Xvfb and set DISPLAY" >&2
  exit 1
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
"$wine" "$program" -o "Z:$scratch/report.txt,txt" "$@"
status=$?
cat "$scratch/report.txt" 2>/dev/null || echo "no report from $program" >&2
exit "$status"
