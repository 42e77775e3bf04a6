#!/usr/bin/env bash
# The fuzzing stage of ./test: builds the libFuzzer targets of fuzz/ with
# Clang, AddressSanitizer and UndefinedBehaviorSanitizer in build-fuzz, replays
# the kept crash inputs, then runs each target for a bounded time over its
# seed corpus.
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
# (cmake/precompiled_headers.cmake).
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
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
for target in "${targets[@]}"; do
  program="$root/$build/bin/$target"
  # Texts beyond a cell's 32,767 characters reach the cutting rule.
  max_len=4096
  [[ "$target" == cell_text_fuzzer ]] && max_len=40000
  if [[ -d "fuzz/regressions/$target" ]]; then
    "$program" -runs=0 "fuzz/regressions/$target" 2>"$build/artifacts/$target.replay.log" ||
      { cat "$build/artifacts/$target.replay.log"; echo "$target: a kept crash input fails again"; exit 1; }
  fi
  # New inputs go to a working corpus in the build folder; the repository's
  # seeds are only read.
  work="$build/corpus/$target"
  mkdir -p "$work"
  log="$build/artifacts/$target.log"
  if ! "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$work" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -60 "$log"
    echo "$target: crash; input kept in $build/artifacts/"
    exit 1
  fi
  echo "$target: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, corpus $(ls "$work" | wc -l) inputs"
done
echo "fuzz stage: build $((built - started)) s, fuzzing $((SECONDS - built)) s"
