#!/usr/bin/env bash
# The portable ZIP of the cross build for Windows: installs the build's
# package rules (cmake/windows_deploy.cmake: orvanta.exe, loginkit.exe, Qt's
# DLLs and plugins, the compiler's runtime DLLs, ПРОЧТИ.txt) into one folder,
# strips the programs and DLLs, and packs that folder. Prints the ZIP's path.
#   scripts/windows_package.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name="Orvanta-$version-windows-x64"
staging="$build/package"
rm -rf "$staging"
mkdir -p "$staging"
cmake --install "$build" --prefix "$staging/$name" >/dev/null
find "$staging/$name" -type f \( -name '*.exe' -o -name '*.dll' \) \
  -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
# The real TDLib is not built here; the user places tdjson.dll (ПРОЧТИ.txt).
if [[ -e "$staging/$name/tdjson.dll" ]]; then
  echo "the package must not hold a tdjson.dll of this machine" >&2
  exit 1
fi
zip="$build/$name.zip"
rm -f "$zip"
# Names are stored as UTF-8 and marked so, as Windows' own unpacker reads them.
(cd "$staging" && cmake -E tar cf "$zip" --format=zip -- "$name")
echo "$zip"
