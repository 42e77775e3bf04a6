#!/usr/bin/env bash
# Installs everything that building and testing Orvanta needs on Debian 12:
# Debian packages (only those missing) and the pinned TDLib from npm.
# --with-tests adds what the tests need, --with-windows what the Windows
# stage needs.
set -euo pipefail
cd "$(dirname "$0")/.."

build_packages=(
  g++ cmake make pkg-config ccache
  qt6-base-dev libgl-dev
  libxlsxwriter-dev zlib1g-dev libminizip-dev libsodium-dev nlohmann-json3-dev libgtest-dev
)
test_packages=(
  xvfb xauth xdotool x11-xkb-utils
  python3 python3-openpyxl
  at-spi2-core python3-pyatspi dbus-daemon dbus-x11 libqt6gui6
  fonts-dejavu-core imagemagick
  clang libclang-rt-14-dev
)

# The Windows stage (scripts/ci/windows_core.sh): the mingw-w64 cross compiler
# with the posix thread model (std::thread), GoogleTest's sources to build
# with it, and wine to run the tests.
windows_packages=(g++-mingw-w64-x86-64-posix googletest wine64)

wanted=("${build_packages[@]}")
for flag in "$@"; do
  case "$flag" in
    --with-tests) wanted+=("${test_packages[@]}") ;;
    --with-windows) wanted+=("${windows_packages[@]}") ;;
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

# TDLib from the lock file; npm ci picks only the package for this platform.
if [[ ! -f node_modules/.package-lock.json ]] || ! cmp -s package-lock.json node_modules/.orvanta-lock; then
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json node_modules/.orvanta-lock
fi
