#!/usr/bin/env bash
# Qt for 64-bit Windows, cross-built with Debian's mingw-w64 from the Debian
# sources that scripts/install_deps.sh --with-windows fetches: what the
# desktop program and its widget tests need (Core, Gui, Widgets, Test, the
# windows platform plugin, the Windows styles, the image formats). The host's
# own Qt of the same version (/usr) lends its tools (moc, rcc, uic).
#
# The installed result is kept in the shared cache of scripts/deps_cache.sh,
# one folder per Qt version and recipe (configure options, toolchain,
# compiler), so it is built once per machine. Prints that folder, the
# CMAKE_PREFIX_PATH of a build with it; the build's output goes to stderr.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps_cache.sh

source_dir=$(qt_source_dir)
if [[ ! -f "$source_dir/.orvanta-fetched" ]]; then
  echo "Qt's sources are missing at $source_dir: run scripts/install_deps.sh --with-windows" >&2
  exit 1
fi

configure_options=(
  -xplatform win32-g++ -release -shared -nomake tests -nomake examples
  -no-opengl -no-dbus -no-icu -no-pkg-config
  -qt-zlib -qt-libpng -qt-libjpeg -qt-pcre -qt-harfbuzz -qt-doubleconversion -no-freetype
  -no-feature-network -no-feature-sql -no-feature-xml -no-feature-printsupport
  -no-feature-concurrent
  # Debian's sources lack the wintab headers that tablet events need.
  -no-feature-tabletevent
  # Without Direct2D, qwindows of 6.4.2 links only with DirectWrite 3 off too.
  -no-feature-direct2d -no-feature-directwrite3
  -no-feature-vulkan -no-feature-zstd
  # What neither program nor its widget tests use (a main window of buttons,
  # line and plain text edits, check boxes, group boxes and a progress bar,
  # dialogs, message boxes, a folder opened through the shell), left out
  # because every file of Qt costs the cold build time.
  # Widgets: no graphics view, style sheets, MDI, dock widgets, file, font,
  # colour or progress dialogs, wizards, item widgets, completer, calendar
  # or date edits. The list, table and tree views, the combo and spin boxes
  # and the input dialog stay: 6.4.2's Windows Vista style refers to them
  # whatever the features say.
  -no-feature-graphicsview -no-feature-style-stylesheet
  -no-feature-listwidget -no-feature-treewidget -no-feature-tablewidget
  -no-feature-columnview -no-feature-datawidgetmapper -no-feature-completer
  -no-feature-mdiarea -no-feature-dockwidget -no-feature-toolbox
  -no-feature-calendarwidget -no-feature-textbrowser -no-feature-splashscreen
  -no-feature-wizard -no-feature-colordialog -no-feature-progressdialog
  -no-feature-errormessage -no-feature-keysequenceedit -no-feature-lcdnumber
  -no-feature-dial -no-feature-commandlinkbutton -no-feature-syntaxhighlighter
  # Gui: no document formats beyond plain and HTML text, no PDF, no animated
  # images or pictures, no tray icon, no undo framework, no file system model.
  -no-feature-textodfwriter -no-feature-textmarkdownreader -no-feature-textmarkdownwriter
  -no-feature-pdf -no-feature-movie -no-feature-picture -no-feature-systemtrayicon
  -no-feature-undocommand -no-feature-filesystemmodel
  # Core: no MIME database, processes, file watching, shared memory, time
  # zones but local time, calendars but the Gregorian, command line parser,
  # XML streams, proxy models but the base, or string list model.
  -no-feature-mimetype -no-feature-process -no-feature-filesystemwatcher
  -no-feature-sharedmemory -no-feature-systemsemaphore -no-feature-timezone
  -no-feature-jalalicalendar -no-feature-hijricalendar -no-feature-commandlineparser
  -no-feature-xmlstream -no-feature-sortfilterproxymodel -no-feature-identityproxymodel
  -no-feature-transposeproxymodel -no-feature-concatenatetablesproxymodel
  -no-feature-stringlistmodel
  # The widget tests are Qt Test programs: switched on later it would
  # rebuild nearly everything.
  -feature-testlib
)
# Qt's DLLs use the compiler's runtime DLLs (libstdc++, libgcc, winpthread),
# as the programs do, so one C++ runtime serves the whole process.
toolchain='set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
'
# Sources of Qt's bundled HarfBuzz that nothing links (the file says why).
unlinked="$PWD/scripts/windows_qt_unlinked.cmake"
# Everything that decides what is built names the folder: another recipe is
# another folder and never a half-fitting reuse.
recipe="qt6-base $qt_source_version
${configure_options[*]}
$toolchain
$(cat "$unlinked")
$(x86_64-w64-mingw32-g++-posix --version | head -n 1)
host $(dpkg-query -W -f='${Version}' qt6-base-dev-tools 2>/dev/null || echo none)"
key=$(printf '%s' "$recipe" | sha256sum | cut -c1-16)
# The host Qt's package files (Qt6HostInfo, the tools).
host_cmake_dir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/cmake
versions=$(dirname "$source_dir")
prefix="$versions/windows-$key"

if [[ ! -f "$prefix/.orvanta-built" ]]; then
  # Another clone may be building the same recipe: wait for it.
  exec {lock}>"$versions/.build-lock"
  flock "$lock"
fi
if [[ ! -f "$prefix/.orvanta-built" ]]; then
  build="$versions/build-$key"
  rm -rf "$build" "$prefix"
  mkdir -p "$build"
  printf '%s' "$toolchain" >"$build/toolchain.cmake"
  printf '%s\n' "$recipe" >"$build/recipe.txt"
  started=$SECONDS
  echo "Building Qt $qt_source_version for Windows into $prefix (once per machine)" >&2
  # No ccache: Qt compiles through precompiled headers, which ccache does not
  # reuse (a second build with a filled cache took as long as the first).
  (cd "$build" && "$source_dir/configure" -prefix "$prefix" -qt-host-path /usr \
    "${configure_options[@]}" \
    -- -G Ninja -DCMAKE_TOOLCHAIN_FILE="$build/toolchain.cmake" \
    -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" -DCMAKE_PROJECT_QtBase_INCLUDE="$unlinked") >"$build/configure.log" 2>&1 ||
    { tail -n 40 "$build/configure.log" >&2; exit 1; }
  cmake --build "$build" --parallel "$(nproc)" >"$build/build.log" 2>&1 ||
    { grep -m 20 -B 2 -A 8 -E 'error|FAILED' "$build/build.log" >&2; exit 1; }
  cmake --install "$build" >"$build/install.log" 2>&1 ||
    { tail -n 20 "$build/install.log" >&2; exit 1; }
  cp "$build/recipe.txt" "$prefix/orvanta-recipe.txt"
  rm -rf "$build"
  touch "$prefix/.orvanta-built"
  echo "Qt for Windows built in $((SECONDS - started)) s" >&2
fi
echo "$prefix"
