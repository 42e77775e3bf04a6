#!/usr/bin/env bash
# One sanitizer stage of ./test, in a build folder of its own:
#   scripts/ci/sanitizer_stage.sh asan [ctest arguments]
#       every test under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan)
#   scripts/ci/sanitizer_stage.sh tsan [ctest arguments]
#       the tests labelled "threads" under ThreadSanitizer (build-tsan)
# A finding fails the test that made it. Suppressions (tests/sanitizers/) cover
# only libraries that are not ours, each with its reason.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
stage=${1:?"asan or tsan"}
shift

case "$stage" in
  asan) build=build-asan; sanitize="address,undefined" ;;
  tsan) build=build-tsan; sanitize="thread" ;;
  *) echo "unknown stage: $stage (asan or tsan)" >&2; exit 2 ;;
esac

started=$SECONDS
# Line tables are all a report's stack needs (function, file, line); full
# debug information made the compile a third longer. The tests' own files go
# unoptimised: instrumented, they took two thirds of this build's compile time.
# Each library compiles as one batch here (cmake/unity_build.cmake), so two of
# its files that keep the same name in their anonymous namespaces fail this
# build whatever batches the other builds make.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" \
  -DORVANTA_TEST_OPTIMIZATION=-O0 -DORVANTA_UNITY_BATCH_SIZE=1000 -DORVANTA_WERROR=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DORVANTA_SANITIZE="$sanitize" >/dev/null

supp="$root/tests/sanitizers"
# Reports go to the test's own output; the first one ends the test with a failure.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1:check_initialization_order=1"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Qt and TDLib are not instrumented: what they do inside is left out (see tsan.supp).
export TSAN_OPTIONS="suppressions=$supp/tsan.supp:halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1:print_suppressions=0"

cd "$build"
if [[ "$stage" == asan ]]; then
  cmake --build . --parallel "$(nproc)"
  # Twice as many tests as cores: most wait on the stand-in's latencies, not
  # a core (on two cores 154 s one per core, 95 s two).
  ctest_args=(-j "$((2 * $(nproc)))")
else
  # Only the threaded tests: the worker, the log queue, TDLib's receive
  # thread, the counters and the close during a run.
  targets=$(ctest -N -L threads | sed -n 's/^ *Test *#[0-9]*: //p')
  cmake --build . --parallel "$(nproc)" --target tdjson_stand_in $targets
  # One at a time: the threaded tests' timing is what they look at.
  ctest_args=(-L threads)
fi
built=$SECONDS
# Instrumented code runs slower: the build scales the tests' own limits
# (ORVANTA_TEST_TIMEOUT_SCALE, cmake/sanitizers.cmake).
ctest --output-on-failure "${ctest_args[@]}" "$@"
"$root/scripts/ci/scan_test_output.sh" .
echo "sanitizer stage $stage: build $((built - started)) s, tests $((SECONDS - built)) s"
