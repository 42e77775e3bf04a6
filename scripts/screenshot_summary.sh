#!/usr/bin/env bash
# Takes the README's and the user guide's picture of the summary sheet,
# docs/summary_sheet.png: «Сводка» of a message workbook that the export
# writes with «Статистика постов» on over the stand-in TDLib (its posts spread
# over a week), as LibreOffice Calc draws it, cropped to what it holds.
# Builds nothing; build the whole_export_books and tdjson_stand_in targets
# first (./test builds both).
# Usage: scripts/screenshot_summary.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath -m "${1:-build}")
program=$build/bin/whole_export_books
stand_in=$build/stand_in
output=$PWD/docs/summary_sheet.png
if [[ ! -x $program || ! -f $stand_in/libtdjson.so ]]; then
  echo "$program or $stand_in/libtdjson.so is missing: build first (./test)" >&2
  exit 1
fi
for tool in soffice pdftoppm convert; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/install_deps.sh --with-tests" >&2; exit 1; }
done

workdir=$(mktemp -d)
trap 'rm -rf "$workdir"' EXIT
# Debian's own Python, which has LibreOffice's bridge.
LD_LIBRARY_PATH=$stand_in /usr/bin/python3 tests/orvanta/export/calc_workbooks.py picture \
  "$program" "$workdir/page.png"
mkdir -p "$(dirname "$output")"
convert "$workdir/page.png" -trim +repage -bordercolor white -border 16 "$output"
echo "wrote $output"
