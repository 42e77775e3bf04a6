#!/usr/bin/env bash
# Fails when the output of a test run shows a test credential in the clear:
# the API hashes the tests configure, the two-step password they type, a
# session text (it starts "tdsession1:") or the stand-in's session database.
# Every test's standard output and standard error, the programs' included,
# is in ctest's log of the run.
#   scripts/ci/scan_test_output.sh <build folder>
set -euo pipefail
log="${1:?build folder}/Testing/Temporary/LastTest.log"
[[ -f "$log" ]] || { echo "no test log at $log" >&2; exit 1; }
secrets=(
  "0123456789abcdef"        # the tests' API hashes begin so
  "feedfacecafebeef"
  "s3cret пароль"           # loginkit's two-step password
  "tdsession1:"             # a session text in the clear
  "TDLIB-STAND-IN-BINLOG"   # the stand-in's session database
)
found=0
for secret in "${secrets[@]}"; do
  if grep -n -F -- "$secret" "$log" | head -5 | grep .; then
    echo "test output shows a secret in the clear: $secret" >&2
    found=1
  fi
done
exit "$found"
