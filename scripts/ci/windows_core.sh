#!/usr/bin/env bash
# The Windows stage: builds Qt for Windows once per machine, then orvanta.exe
# and loginkit.exe, the core library, the gateway and the export (with
# libxlsxwriter built from Debian's sources), the stand-in tdjson.dll and
# their tests for 64-bit Windows with Debian's mingw-w64 and runs the tests
# under wine, the widget tests on an X display of the run's own (Xvfb). One
# wine prefix per run (scripts/wine_prefix.sh), in the build folder; extra
# arguments go to ctest (e.g. -R windows_files).
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/install_deps.sh --with-windows

source scripts/wine_prefix.sh

build=build-windows
export WINEPREFIX="$PWD/$build/wine-prefix"
unset DISPLAY WAYLAND_DISPLAY
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64

started=$(date +%s)
# Qt for Windows, built once per machine and kept (scripts/windows_qt.sh).
qt=$(scripts/windows_qt.sh)
qt_ready=$(date +%s)
cmake --preset mingw-wine -DORVANTA_WINDOWS_QT_DIR="$qt" >/dev/null
cmake --build --preset mingw-wine --parallel "$(nproc)"
# The portable ZIP, which windows_package_test unpacks and starts.
package=$(scripts/windows_package.sh "$build")
echo "Package: $package, $(stat -c %s "$package") bytes"
built=$(date +%s)

"$wineserver" --kill >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
# The widget tests' windows: one X display (Xvfb) for the whole run, on
# which wine's desktop process comes up whenever a program opens a window;
# the GoogleTest programs open none.
wine_display_start 1280x1024x24
trap '"$wineserver" --kill >/dev/null 2>&1 || true; kill "$xvfb" 2>/dev/null || true' EXIT
wine_prefix_make "$wine" "$WINEPREFIX"
# One server for the whole run, so each test program starts at once.
"$wineserver" --persistent
# The session's own processes (the service manager and its services) start
# with the first program and keep its standard error: started here, not by
# the first test, so that ctest does not wait for that test's output until
# its timeout.
"$wine" wineboot >/dev/null 2>&1
prefixed=$(date +%s)

status=0
# The test programs side by side, as many as there are cores: most of their
# time is waiting (timers, the stand-in's answers, wine's processes), and the
# Qt Test programs take turns on the one wine desktop (RESOURCE_LOCK
# wine_desktop, tests/CMakeLists.txt). On two cores the tests took 64 s one
# at a time and 35 to 38 s side by side.
ctest --preset mingw-wine --parallel "$(nproc)" "$@" || status=$?
finished=$(date +%s)

# Each test program's own summary.
echo
echo "GoogleTest and Qt Test under wine (Qt $((qt_ready - started)) s, build $((built - qt_ready)) s, prefix $((prefixed - built)) s, tests $((finished - prefixed)) s):"
# wine draws the console on script's terminal with cursor moves for spaces.
perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[a-zA-Z]//g' \
  "$build/Testing/Temporary/LastTest.log" | awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3 }
  /\[==========\] [0-9]+ tests? from .* ran\./ { ran[name] = $2 }
  /\[  PASSED  \] [0-9]+ test/ { passed[name] = $4 }
  /\[  FAILED  \] [0-9]+ test/ { failed[name] = $4 }
  /\[  SKIPPED \] [0-9]+ test/ { skipped[name] = $4 }
  # A Qt Test program (the widget tests): "Totals: 41 passed, 1 failed, 0 skipped, ..."
  /^Totals: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped/ {
    passed[name] = $2; failed[name] = $4; skipped[name] = $6; ran[name] = $2 + $4 + $6
  }
  END {
    for (n in ran) {
      printf "  %-40s %3d run, %3d passed, %3d failed, %d skipped\n", n, ran[n], passed[n], failed[n], skipped[n] | "sort"
      total += ran[n]; ok += passed[n]; bad += failed[n]; skip += skipped[n]
    }
    close("sort")
    printf "  %-40s %3d run, %3d passed, %3d failed, %d skipped\n", "all", total, ok, bad, skip
  }'
exit "$status"
