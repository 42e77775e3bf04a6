#!/usr/bin/env bash
# Installs everything that building and testing Orvanta needs on Debian 12:
# Debian packages (only those missing), the pinned TDLib from npm and
# Debian's libxlsxwriter sources at a pinned version (below).
# --with-tests adds what the tests need, --with-windows what the Windows
# stage needs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_packages=(
  g++ cmake make pkg-config ccache
  qt6-base-dev libgl-dev
  zlib1g-dev libsodium-dev nlohmann-json3-dev libgtest-dev
  # dpkg-source unpacks libxlsxwriter's source package.
  dpkg-dev
)
test_packages=(
  xvfb xauth xdotool x11-xkb-utils
  python3 python3-openpyxl
  at-spi2-core python3-pyatspi dbus-daemon dbus-x11 libqt6gui6
  fonts-dejavu-core imagemagick
  clang libclang-rt-14-dev
  locales
  # LibreOffice Calc without its desktop parts, its Python bridge and poppler's
  # pdftoppm open the workbooks and draw the summary sheet (export_calc_check,
  # scripts/screenshot_summary.sh): 55 packages, 87 MB to fetch, 254 MiB
  # installed, some 15 s.
  libreoffice-calc-nogui python3-uno poppler-utils
)
# Tests run under these as well as under C: desktops whose numbers carry a
# decimal comma, and Turkish case rules ("I" is no capital "i").
test_locales=(ru_RU tr_TR de_DE)

# The Windows stage (scripts/ci/windows_core.sh): the mingw-w64 cross compiler
# with the posix thread model (std::thread), GoogleTest's sources to build
# with it, zlib built for Windows, wine to run the tests with wine's own
# fonts (Tahoma, Windows' dialog font), and a display, key presses and an
# unpacker for the check of the portable ZIP. Debian has no Windows build of
# Qt: its source package is fetched below and the stage builds it (with
# ninja, as Qt's configure prefers).
windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix googletest
  libz-mingw-w64-dev wine64 fonts-wine ninja-build
  xvfb xdotool unzip)
# libxlsxwriter is built from Debian's source package, on Linux as for
# Windows, not taken from libxlsxwriter-dev: cmake/xlsxwriter.cmake compiles
# it with one fix, each relationship's type text allocated to its length
# instead of 2,080 bytes (a message sheet of 65,530 links kept 132 MB of such
# buffers at the workbook's close, the run's peak of memory).
xlsxwriter_source_version=1.1.4-2

wanted=("${build_packages[@]}")
with_windows=false
with_tests=false
for flag in "$@"; do
  case "$flag" in
    --with-tests) wanted+=("${test_packages[@]}"); with_tests=true ;;
    --with-windows) wanted+=("${windows_packages[@]}"); with_windows=true ;;
    *) echo "unknown option: $flag" >&2; exit 2 ;;
  esac
done

missing=()
# Node.js may come with its own npm (as from NodeSource); Debian ships them apart.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done

if ((${#missing[@]})); then
  echo "Installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests' locales, compiled into the system's locale archive when missing.
if $with_tests; then
  sudo_cmd=()
  [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
  for name in "${test_locales[@]}"; do
    if ! locale -a | grep -qx "$name.utf8"; then
      echo "Making the locale $name.UTF-8"
      "${sudo_cmd[@]}" localedef -i "$name" -c -f UTF-8 "$name.UTF-8"
    fi
  done
fi

# TDLib from the lock file; npm ci picks only the package for this platform.
if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.orvanta-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.orvanta-lock
fi

# Sources from Debian's own archive at pinned versions:
# apt checks the files against the signed index. apt runs with a sources
# list, state and cache of its own beside the unpacked sources, so nothing of
# the machine's apt configuration changes.
#   fetch_debian_source <source package> <version> <folder to unpack into>
fetch_debian_source() {
  local package=$1 version=$2 source=$3
  [[ -f "$source/.orvanta-fetched" ]] && return
  local deps
  deps=$(dirname "$source")
  mkdir -p "$deps"
  # Another clone may be fetching into the same shared folder.
  exec {lock}>"$deps/.fetch-lock"
  flock "$lock"
  if [[ -f "$source/.orvanta-fetched" ]]; then
    exec {lock}>&-
    return
  fi
  local apt_dir="$deps/apt"
  rm -rf "$apt_dir" "$source"
  mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  # The mirror the machine's own sources use.
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
    "http://deb.debian.org/debian bookworm main" >"$apt_dir/sources.list"
  local apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/parts"
    -o "Dir::State=$apt_dir/state" -o "Dir::Cache=$apt_dir/cache"
    -o "Dir::State::status=/dev/null" -o Acquire::Languages=none -q)
  # As root apt downloads as the user _apt, who may not write here.
  [[ $(id -u) -eq 0 ]] && apt_options+=(-o APT::Sandbox::User=root)
  echo "Fetching $package $version's sources"
  apt-get "${apt_options[@]}" update >/dev/null
  (cd "$deps" && apt-get "${apt_options[@]}" source --download-only \
    "$package=$version" >/dev/null)
  # The Debian version without its epoch names the files.
  dpkg-source -q -x "$deps/${package}_${version#*:}.dsc" "$source" >/dev/null 2>&1
  rm -rf "$apt_dir" "$deps/${package}_"*
  touch "$source/.orvanta-fetched"
  exec {lock}>&-
}
# cmake/xlsxwriter.cmake and the mingw-wine preset find them here.
fetch_debian_source libxlsxwriter "$xlsxwriter_source_version" \
  "$PWD/build-deps/libxlsxwriter-${xlsxwriter_source_version%-*}"
if $with_windows; then
  # Qt's base for the desktop program on Windows (scripts/windows_qt.sh
  # builds it), the version of the machine's own Qt, whose tools it uses.
  source scripts/deps_cache.sh
  fetch_debian_source qt6-base "$qt_source_version" "$(qt_source_dir)"
fi
