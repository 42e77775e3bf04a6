"""Reads an .xlsx workbook with openpyxl and prints what the tests check as JSON.

Output: {"sheets": [names], "freeze": ref|null, "filter": ref|null,
         "widths": {letter: width}, "cells": [{row, column, type, value, bold, format}]}
Only cells present in the file are listed (an empty cell is never written).
Texts are unescaped as OOXML defines (_xHHHH_), which openpyxl 3.0 leaves as is.
Exits 2 when the package is not a sound zip of well-formed XML parts.
"""

import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ElementTree

import openpyxl
from openpyxl.utils import get_column_letter

ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def unescape(text):
    return ESCAPE.sub(lambda match: chr(int(match.group(1), 16)), text)


def verify_written_workbook(path):
    with zipfile.ZipFile(path) as package:
        broken = package.testzip()
        if broken:
            sys.exit(f"broken zip member {broken}")
        for name in package.namelist():
            if name.endswith(".xml") or name.endswith(".rels"):
                ElementTree.fromstring(package.read(name))


def cell_record(cell):
    value = cell.value
    if cell.data_type == "s" and isinstance(value, str):
        value = unescape(value)
    elif cell.data_type == "d":
        value = value.isoformat()
    return {
        "row": cell.row,
        "column": cell.column,
        "type": cell.data_type,
        "value": value,
        "bold": bool(cell.font and cell.font.b),
        "format": cell.number_format,
    }


def main():
    path = sys.argv[1]
    try:
        verify_written_workbook(path)
    except Exception as failure:  # noqa: BLE001 - any defect of the package
        print(f"unsound package: {failure}", file=sys.stderr)
        sys.exit(2)
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[int(sys.argv[2]) if len(sys.argv) > 2 else 0]
    # Taken before any access, which would create cells.
    present = sorted(sheet._cells.keys())
    cells = [cell_record(sheet._cells[key]) for key in present]
    widths = {}
    for index in range(1, (max(c for _, c in present) if present else 0) + 1):
        letter = get_column_letter(index)
        if letter in sheet.column_dimensions:
            widths[letter] = sheet.column_dimensions[letter].width
    print(json.dumps({
        "sheets": book.sheetnames,
        "freeze": sheet.freeze_panes,
        "filter": sheet.auto_filter.ref,
        "widths": widths,
        "cells": cells,
    }))


if __name__ == "__main__":
    main()
