#!/usr/bin/env bash
# Runs a Qt Test program under wine on Qt's windows platform and prints the
# program's own report: under wine a Qt Test's standard output never reaches
# the pipe, so the report goes to a file (-o), shown as it grows. The X
# display is the Windows stage's (scripts/ci/windows_core.sh), which wine's
# desktop lives on.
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
report="$scratch/report.txt"
"$wine" "$program" -o "Z:$report,txt" "$@" &
running=$!
# The report as it grows, line by line as the program writes it: a program
# that ctest ends at its timeout has shown how far it got.
tail -n +1 -F -s 0.2 --pid="$running" "$report" 2>/dev/null &
shown=$!
wait "$running"
status=$?
wait "$shown"
[[ -f "$report" ]] || echo "no report from $program" >&2
exit "$status"
