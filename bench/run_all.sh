#!/usr/bin/env bash
# The benchmark set of bench/README.md, one after another, appending to one results file, then
# the tables. Usage (from the repository's root, after a build):
#   bench/run_all.sh <label> [results.jsonl] [--million]
# --million adds the 1,000,000-post run (tens of minutes; run it in the background).
set -euo pipefail

label=${1:?usage: bench/run_all.sh <label> [results.jsonl] [--million]}
out=$(realpath -m "${2:-bench_results.jsonl}")
here=$(cd "$(dirname "$0")" && pwd)
bin=$(dirname "$here")/build/bin

run() { echo "== $*" >&2; "$@" > /dev/null; }

run "$bin/run_bench" --posts 100000 --members 10000 --latency-ms 0 --label "$label" --out "$out"
run "$bin/run_bench" --posts 100000 --members 10000 --latency-ms 50 --label "$label" --out "$out"
run "$bin/run_bench" --posts 10000 --members 10000 --downloads --label "$label" --out "$out"
run "$here/workbook_compare.sh" --rows 100000 --members 100000 --label "$label" --out "$out"
run "$bin/startup_bench" --label "$label" --out "$out"
if [[ ${3:-} == --million ]]; then
  run "$bin/run_bench" --posts 1000000 --members 100000 --label "$label" --out "$out"
fi
python3 "$here/results_table.py" "$out"
