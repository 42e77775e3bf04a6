#!/usr/bin/env bash
# The fuzzing stage of ./test: builds the libFuzzer targets of fuzz/ with
# Clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz, replays
# the kept crash inputs, then runs each target for a bounded time over its
# seed corpus, as many targets side by side as there are cores (each with its
# own time, working corpus, log and artifacts; on two cores the fuzzing took
# 106 s one target after another, 53 s two at a time).
#   scripts/ci/fuzz_stage.sh [seconds per target, default 12]
# A crash leaves its input in build-fuzz/artifacts/; fix the fault and keep
# the input under fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
seconds=${1:-12}
build=build-fuzz

started=$SECONDS
# Without precompiled headers: this build is the one that fails a file of the
# libraries that uses a standard or third-party header it does not include
# (cmake/precompiled_headers.cmake). Line tables are all a crash report's
# stack needs (function, file, line); full debug information cost some 6 %
# more compile time (cold on two cores 202 s user against 191).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DCMAKE_CXX_COMPILER=clang++ -DORVANTA_WERROR=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON \
  -DORVANTA_BUILD_TESTS=OFF -DORVANTA_FUZZ=ON -DORVANTA_SANITIZE=address,undefined >/dev/null
targets=()
for source in fuzz/*_fuzzer.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"
built=$SECONDS

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p "$build/artifacts"
# One target: the kept crash inputs replayed, then the bounded run. Its
# summary line goes to <target>.summary; a failure's report (the log's tail
# and what failed) to <target>.failure, printed once every target is done.
fuzz_target() {
  local target=$1
  local program="$root/$build/bin/$target"
  local report="$build/artifacts/$target.failure"
  # Texts beyond a cell's 32,767 characters reach the cutting rule.
  local max_len=4096
  [[ "$target" == cell_text_fuzzer ]] && max_len=40000
  if [[ -d "fuzz/regressions/$target" ]]; then
    if ! "$program" -runs=0 "fuzz/regressions/$target" 2>"$build/artifacts/$target.replay.log"; then
      { cat "$build/artifacts/$target.replay.log"; echo "$target: a kept crash input fails again"; } >"$report"
      return 1
    fi
  fi
  # New inputs go to a working corpus in the build folder; the repository's
  # seeds are only read.
  local work="$build/corpus/$target"
  mkdir -p "$work"
  local log="$build/artifacts/$target.log"
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    { tail -60 "$log"; echo "$target: crash; input kept in $build/artifacts/"; } >"$report"
    return 1
  fi
  echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, corpus $(ls "$work" | wc -l) inputs" \
    >"$build/artifacts/$target.summary"
}

for target in "${targets[@]}"; do
  rm -f "$build/artifacts/$target.summary" "$build/artifacts/$target.failure"
done
# At most one target a core: each fuzzes on one thread for its own time, so
# more at once would only share the cores and cut each one's runs.
jobs=$(nproc)
running=0
for target in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || true
    running=$((running - 1))
  fi
  fuzz_target "$target" &
  running=$((running + 1))
done
wait || true

failed=0
for target in "${targets[@]}"; do
  if [[ -f "$build/artifacts/$target.summary" ]]; then
    cat "$build/artifacts/$target.summary"
  else
    cat "$build/artifacts/$target.failure" 2>/dev/null || echo "$target: ended without a summary"
    failed=1
  fi
done
echo "fuzz stage: build $((built - started)) s, fuzzing $((SECONDS - built)) s"
exit "$failed"
