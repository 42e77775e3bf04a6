#!/usr/bin/env bash
# The workbook comparison with what a Python user would pick: installs Debian's pandas, openpyxl
# and XlsxWriter when missing, then runs build/bin/workbook_compare with the given arguments.
# Usage (from the repository's root, after a build): bench/workbook_compare.sh [--rows 100000] ...
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
program=${WORKBOOK_COMPARE:-$root/build/bin/workbook_compare}

packages=(python3-pandas python3-openpyxl python3-xlsxwriter)
missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [[ ! -x $program ]]; then
  echo "build first: $program is missing" >&2
  exit 1
fi
# Debian's own interpreter carries Debian's packages, whatever else is on PATH.
exec "$program" --python /usr/bin/python3 "$@"
