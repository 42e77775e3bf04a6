"""The whole export's workbooks with the post statistics, as LibreOffice Calc reads and draws them.

  calc_workbooks.py check <whole_export_books program>
      Writes the workbooks over the stand-in (the program; the stand-in must be on
      LD_LIBRARY_PATH) and opens them in one headless Calc. Every sheet of both must
      hold the cells openpyxl reads (read_workbook.py): the same cells and no other,
      numbers as numbers, date-times as the same date-times shown as their format
      says, texts exactly and as texts (never formulas), bold where bold, and the same
      links with the same targets. «Сводка» must hold two charts as Calc sees them:
      a column chart "Постов в день" over the days and the posts, a line chart
      "Просмотры по дням" over the days and the views, their values the table's and
      their axes labelled with its days as the table shows them. The sheet is then
      drawn into a picture with both charts, with one and with none: each chart must
      change the picture, and draw its series' own colour. All of it for the world of
      the recorded cells and for the picture's week.
  calc_workbooks.py picture <whole_export_books program> <png>
      Draws «Сводка» of the summary's picture world (--week) into the PNG.

Calc runs with the Russian locale of a user's desktop and a profile of its own,
so neither the machine's settings nor another Calc that is open play a part.
Exits 1 with every disagreement listed.
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

# read_workbook.py is taken from beside this file, and leaves no cache in the sources.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import openpyxl  # noqa: E402
import read_workbook  # noqa: E402
import uno  # noqa: E402
from com.sun.star.beans import PropertyValue  # noqa: E402

SUMMARY = "Сводка"
CHARTS = [
    # title, the chart type Calc makes of it, the table's column of its values
    ("Постов в день", "com.sun.star.chart2.ColumnChartType", "B"),
    ("Просмотры по дням", "com.sun.star.chart2.LineChartType", "C"),
]
CALC_EPOCH = datetime.datetime(1899, 12, 30)
# com.sun.star.util.NumberFormat
DATE_KIND = 2


def properties(**values):
    result = []
    for name, value in values.items():
        item = PropertyValue()
        item.Name = name
        item.Value = value
        result.append(item)
    return tuple(result)


def column_letter(index):
    """The letters of a column numbered from 1."""
    letters = ""
    while index:
        index, rest = divmod(index - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return letters


class Calc:
    """One headless LibreOffice for the whole check, reached over a private pipe."""

    def __init__(self):
        soffice = shutil.which("soffice")
        if not soffice:
            sys.exit("soffice is missing: run scripts/install_deps.sh --with-tests")
        self.profile = tempfile.mkdtemp(prefix="orvanta-calc-")
        pipe = f"orvanta_calc_{os.getpid()}"
        environment = dict(os.environ, LC_ALL="ru_RU.UTF-8", LANG="ru_RU.UTF-8")
        self.process = subprocess.Popen(
            [soffice, "--headless", "--invisible", "--norestore", "--nologo", "--nodefault",
             "--nolockcheck", "-env:UserInstallation=" + uno.systemPathToFileUrl(self.profile),
             f"--accept=pipe,name={pipe};urp;"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=environment)
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        deadline = time.monotonic() + 60
        while True:
            try:
                self.context = resolver.resolve(
                    f"uno:pipe,name={pipe};urp;StarOffice.ComponentContext")
                break
            except Exception:  # noqa: BLE001 - not listening yet
                if self.process.poll() is not None or time.monotonic() > deadline:
                    self.close()
                    sys.exit("LibreOffice did not start")
                time.sleep(0.05)
        self.desktop = self.context.ServiceManager.createInstanceWithContext(
            "com.sun.star.frame.Desktop", self.context)

    def open(self, path):
        document = self.desktop.loadComponentFromURL(
            uno.systemPathToFileUrl(path), "_blank", 0,
            properties(Hidden=True, ReadOnly=True, FilterName="Calc MS Excel 2007 XML"))
        if document is None:
            raise RuntimeError(f"Calc cannot open {path}")
        return document

    def close(self):
        try:
            if getattr(self, "desktop", None) is not None:
                self.desktop.terminate()
        except Exception:  # noqa: BLE001 - the bridge goes down with the process
            pass
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


# What openpyxl reads: every present cell of every sheet with its link's target.

def openpyxl_sheets(path):
    read_workbook.verify_written_workbook(path)
    book = openpyxl.load_workbook(path)
    sheets = []
    for sheet in book.worksheets:
        cells = {}
        for key in sorted(sheet._cells.keys()):
            cell = sheet._cells[key]
            record = read_workbook.cell_record(cell)
            record["link"] = cell.hyperlink.target if cell.hyperlink else None
            cells[key] = record
        sheets.append((sheet.title, cells))
    return sheets


def shown_date(value, number_format):
    """A date-time as a date format of the workbook shows it."""
    moment = datetime.datetime.fromisoformat(value)
    pattern = number_format.lower()
    pattern = re.sub(r"(h+:)mm", r"\1%M", pattern)
    for token, code in (("yyyy", "%Y"), ("dd", "%d"), ("mm", "%m"), ("hh", "%H"), ("ss", "%S")):
        pattern = pattern.replace(token, code)
    return moment.strftime(pattern)


# com.sun.star.sheet.CellFlags
VALUE, DATETIME, STRING, FORMULA, FORMATTED = 1, 2, 4, 16, 512


def addresses(ranges):
    """Every (row, column), from 1, of a set of Calc's cell ranges."""
    cells = set()
    for area in ranges.getRangeAddresses():
        for row in range(area.StartRow, area.EndRow + 1):
            for column in range(area.StartColumn, area.EndColumn + 1):
                cells.add((row + 1, column + 1))
    return cells


class CalcSheet:
    """A sheet's cells as Calc holds them, fetched a range at a time (a call over the
    pipe costs some milliseconds, a call a cell would cost seconds)."""

    def __init__(self, document, sheet, rows, columns):
        whole = sheet.getCellRangeByPosition(0, 0, columns - 1, rows - 1)
        self.data = whole.getDataArray()
        self.kinds = {}
        for kind, flags in (("VALUE", VALUE | DATETIME), ("TEXT", STRING), ("FORMULA", FORMULA)):
            for key in addresses(whole.queryContentCells(flags)):
                self.kinds[key] = kind
        # Bold and the number format's kind, over the sheet's ranges of one format.
        self.bold = set()
        self.date_formatted = set()
        kinds = {}
        formats = sheet.getCellFormatRanges()
        for index in range(formats.getCount()):
            area = formats.getByIndex(index)
            key = area.NumberFormat
            if key not in kinds:
                kinds[key] = document.NumberFormats.getByKey(key).Type
            cells = addresses_of(area.getRangeAddress(), rows, columns)
            if area.CharWeight > 100:
                self.bold |= cells
            if kinds[key] & DATE_KIND:
                self.date_formatted |= cells
        # Links live in the text of edit cells, as URL fields.
        self.links = {}
        for row, column in addresses(whole.queryContentCells(FORMATTED)):
            cell = sheet.getCellByPosition(column - 1, row - 1)
            targets = []
            fields = cell.getTextFields().createEnumeration()
            while fields.hasMoreElements():
                field = fields.nextElement()
                if field.getPropertySetInfo().hasPropertyByName("URL"):
                    targets.append(field.URL)
            if targets:
                self.links[(row, column)] = targets
        self.sheet = sheet

    def value(self, row, column):
        return self.data[row - 1][column - 1]

    def shown(self, row, column):
        return self.sheet.getCellByPosition(column - 1, row - 1).String


def addresses_of(area, rows, columns):
    """The (row, column) of a range within the first rows and columns."""
    return {(row + 1, column + 1)
            for row in range(area.StartRow, min(area.EndRow + 1, rows))
            for column in range(area.StartColumn, min(area.EndColumn + 1, columns))}


def compare_cell(problems, where, expected, calc, key):
    kind = calc.kinds.get(key, "EMPTY")
    value = calc.value(*key)
    if expected is None:
        if kind != "EMPTY":
            problems.append(f"{where}: empty for openpyxl, {kind} {value!r} in Calc")
        return
    bold = key in calc.bold
    if bold != expected["bold"]:
        problems.append(f"{where}: bold {expected['bold']} for openpyxl, {bold} in Calc")
    links = calc.links.get(key, [])
    wanted_links = [expected["link"]] if expected["link"] else []
    if links != wanted_links:
        problems.append(f"{where}: links {wanted_links} for openpyxl, {links} in Calc")
    dated = key in calc.date_formatted
    wanted = expected["value"]
    if expected["type"] == "s":
        if kind != "TEXT" or value != wanted:
            problems.append(f"{where}: text {wanted!r} for openpyxl, {kind} {value!r} in Calc")
    elif expected["type"] == "n":
        if kind != "VALUE" or value != wanted or dated:
            problems.append(f"{where}: number {wanted!r} for openpyxl, {kind} {value!r}"
                            f"{' as a date' if dated else ''} in Calc")
    elif expected["type"] == "d":
        moment = CALC_EPOCH + datetime.timedelta(days=value) if kind == "VALUE" else None
        wanted_moment = datetime.datetime.fromisoformat(wanted)
        # Telegram's dates are whole seconds; both sides round a day's fraction.
        if not dated or moment is None or abs((moment - wanted_moment).total_seconds()) >= 0.5:
            problems.append(f"{where}: date-time {wanted} for openpyxl, {kind} {value!r}"
                            f"{'' if dated else ' not as a date'} in Calc")
        elif calc.shown(*key) != shown_date(wanted, expected["format"]):
            problems.append(f"{where}: shown as {shown_date(wanted, expected['format'])!r} "
                            f"by its format {expected['format']!r}, as {calc.shown(*key)!r} "
                            "by Calc")
    else:
        problems.append(f"{where}: openpyxl's type {expected['type']!r} is not one a workbook has")


def used_end(sheet):
    cursor = sheet.createCursor()
    cursor.gotoEndOfUsedArea(False)
    end = cursor.getRangeAddress()
    return end.EndRow + 1, end.EndColumn + 1


def compare_sheets(problems, path, document):
    """Every sheet's cells in Calc against openpyxl's; returns openpyxl's sheets."""
    name = os.path.basename(path)
    expected = openpyxl_sheets(path)
    calc_names = list(document.Sheets.getElementNames())
    if calc_names != [title for title, _ in expected]:
        problems.append(f"{name}: sheets {[t for t, _ in expected]} for openpyxl, "
                        f"{calc_names} in Calc")
        return expected
    for index, (title, cells) in enumerate(expected):
        if not cells:
            problems.append(f"{name} {title}: openpyxl reads no cell")
            continue
        sheet = document.Sheets.getByIndex(index)
        calc_rows, calc_columns = used_end(sheet)
        rows = max(max(r for r, _ in cells), calc_rows)
        columns = max(max(c for _, c in cells), calc_columns)
        calc = CalcSheet(document, sheet, rows, columns)
        for row in range(1, rows + 1):
            for column in range(1, columns + 1):
                compare_cell(problems, f"{name} {title}!{column_letter(column)}{row}",
                             cells.get((row, column)), calc, (row, column))
    return expected


# The charts of «Сводка» as Calc sees them.

RANGE = re.compile(r"^\$?'?([^.']+)'?\.\$?([A-Z]+)\$?([0-9]+)(?::\$?([A-Z]+)\$?([0-9]+))?$")


def range_text(representation):
    """'$Сводка.$A$2:$A$5' as "Сводка!A2:A5", whatever quoting Calc chose."""
    found = RANGE.match(representation)
    if not found:
        return representation
    sheet, first_column, first_row, last_column, last_row = found.groups()
    text = f"{sheet}!{first_column}{first_row}"
    if last_column and (last_column, last_row) != (first_column, first_row):
        text += f":{last_column}{last_row}"
    return text


def chart_title(chart):
    title = chart.getTitleObject()
    return "".join(part.String for part in title.getText()) if title else None


def axis_labels(calc, chart, axis, categories):
    """The category axis's labels as Calc writes them: by the cells' formats when linked
    to them, else by the axis's own."""
    if categories is None:
        return None
    values = categories.getValues()
    if axis.LinkNumberFormatToSource:
        return list(values.getTextualData())
    formatter = calc.context.ServiceManager.createInstanceWithContext(
        "com.sun.star.util.NumberFormatter", calc.context)
    formatter.attachNumberFormatsSupplier(chart)
    key = axis.NumberFormat if axis.NumberFormat is not None else 0
    return [formatter.convertNumberToString(key, value) if isinstance(value, float) else value
            for value in values.getData()]


def seen_charts(calc, sheet):
    """Each chart on the sheet: its title, type, categories with the labels its axis shows,
    values and series colour."""
    seen = []
    charts = sheet.getCharts()
    for index in range(charts.getCount()):
        chart = charts.getByIndex(index).getEmbeddedObject()
        system = chart.getFirstDiagram().getCoordinateSystems()[0]
        axis = system.getAxisByDimension(0, 0)
        categories = axis.getScaleData().Categories
        for chart_type in system.getChartTypes():
            for series in chart_type.getDataSeries():
                values = [sequence.getValues() for sequence in series.getDataSequences()
                          if sequence.getValues().Role == "values-y"]
                seen.append({
                    "name": charts.getByIndex(index).getName(),
                    "title": chart_title(chart),
                    "type": chart_type.ChartType,
                    "swapped": system.SwapXAndYAxis,
                    "categories": range_text(categories.getValues().getSourceRangeRepresentation())
                    if categories else None,
                    "labels": axis_labels(calc, chart, axis, categories),
                    "values": [range_text(v.getSourceRangeRepresentation()) for v in values],
                    "data": [list(v.getData()) for v in values],
                    "colour": series.Color,
                })
    return seen


def day_rows(summary_cells):
    """The rows of the summary's table of days: date cells under "День"."""
    rows = []
    row = 2
    while summary_cells.get((row, 1), {}).get("type") == "d":
        rows.append(row)
        row += 1
    return rows


def compare_charts(problems, calc, document, expected_sheets):
    summary = dict(expected_sheets).get(SUMMARY)
    if summary is None:
        problems.append(f"no sheet «{SUMMARY}» for openpyxl")
        return []
    rows = day_rows(summary)
    if not rows or summary.get((1, 1), {}).get("value") != "День":
        problems.append(f"«{SUMMARY}» has no table of days for openpyxl")
        return []
    span = f"{rows[0]}" if len(rows) == 1 else f"{rows[0]}:{{c}}{rows[-1]}"
    for index in range(document.Sheets.getCount()):
        sheet = document.Sheets.getByIndex(index)
        if sheet.getName() != SUMMARY and sheet.getCharts().getCount():
            problems.append(f"«{sheet.getName()}» has charts in Calc")
    seen = seen_charts(calc, document.Sheets.getByName(SUMMARY))
    if len(seen) != len(CHARTS):
        problems.append(f"«{SUMMARY}» has {len(seen)} chart series in Calc, not {len(CHARTS)}")
        return seen
    for (title, chart_type, column), chart in zip(CHARTS, seen):
        where = f"chart {title!r}"
        wanted = {
            "title": title,
            "type": chart_type,
            "swapped": False,
            "categories": f"{SUMMARY}!A" + span.format(c="A"),
            "labels": [shown_date(summary[(row, 1)]["value"], summary[(row, 1)]["format"])
                       for row in rows],
            "values": [f"{SUMMARY}!{column}" + span.format(c=column)],
            "data": [[float(summary[(row, ord(column) - ord("A") + 1)]["value"])
                      for row in rows]],
        }
        for key, value in wanted.items():
            if chart[key] != value:
                problems.append(f"{where}: {key} {chart[key]!r} in Calc, {value!r} wanted")
    return seen


# The sheet drawn.

def page_to_fit(document, sheet):
    """One landscape page, no header nor footer, the print area the table and the charts."""
    style = document.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
    width, height = style.Width, style.Height
    style.IsLandscape = True
    style.Width, style.Height = max(width, height), min(width, height)
    for margin in ("LeftMargin", "RightMargin", "TopMargin", "BottomMargin"):
        setattr(style, margin, 500)
    style.HeaderIsOn = False
    style.FooterIsOn = False
    style.ScaleToPagesX = 1
    style.ScaleToPagesY = 1
    # The area's end: the last used cell or the charts' far corner, whichever is further.
    rows, columns = used_end(sheet)
    right = bottom = 0
    page = sheet.getDrawPage()
    for index in range(page.getCount()):
        shape = page.getByIndex(index)
        right = max(right, shape.Position.X + shape.Size.Width)
        bottom = max(bottom, shape.Position.Y + shape.Size.Height)
    while sheet.getCellByPosition(columns, 0).Position.X < right:
        columns += 1
    while sheet.getCellByPosition(0, rows).Position.Y < bottom:
        rows += 1
    area = sheet.getCellRangeByPosition(0, 0, columns - 1, rows - 1).getRangeAddress()
    sheet.setPrintAreas((area,))


def only_summary(document):
    for name in list(document.Sheets.getElementNames()):
        if name != SUMMARY:
            document.Sheets.removeByName(name)
    sheet = document.Sheets.getByName(SUMMARY)
    page_to_fit(document, sheet)
    return sheet


def draw(document, folder, name, resolution):
    """The document's one sheet as a PPM (or PNG) picture at resolution dots per inch."""
    pdf = os.path.join(folder, name + ".pdf")
    document.storeToURL(uno.systemPathToFileUrl(pdf), properties(FilterName="calc_pdf_Export"))
    png = name.endswith("png")
    subprocess.run(["pdftoppm", *(["-png"] if png else []), "-r", str(resolution),
                    "-singlefile", pdf, os.path.join(folder, name)], check=True)
    return os.path.join(folder, name + (".png" if png else ".ppm"))


def read_ppm(path):
    with open(path, "rb") as file:
        data = file.read()
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    width, height = int(header.group(1)), int(header.group(2))
    return width, height, data[header.end():]


def chart_drawn(problems, chart, with_chart, without_chart):
    """The chart must change the picture, and its series' colour must be among the change
    wherever the series has something to draw in it: a column, or a line's segment."""
    title, colour = chart["title"], chart["colour"]
    points = len(chart["data"][0]) if chart["data"] else 0
    segments = chart["type"] != "com.sun.star.chart2.LineChartType" or points > 1
    width, height, drawn = read_ppm(with_chart)
    other_width, other_height, bare = read_ppm(without_chart)
    if (width, height) != (other_width, other_height):
        problems.append(f"chart {title!r}: pictures of {width}x{height} and "
                        f"{other_width}x{other_height}")
        return
    wanted = ((colour >> 16) & 255, (colour >> 8) & 255, colour & 255)
    changed = in_colour = 0
    left, top, right, bottom = width, height, -1, -1
    stride = width * 3
    for y in range(height):
        line, bare_line = drawn[y * stride:(y + 1) * stride], bare[y * stride:(y + 1) * stride]
        if line == bare_line:
            continue
        for x in range(width):
            pixel = line[x * 3:x * 3 + 3]
            if pixel == bare_line[x * 3:x * 3 + 3]:
                continue
            changed += 1
            left, right, top, bottom = min(left, x), max(right, x), min(top, y), max(bottom, y)
            if sum(abs(a - b) for a, b in zip(pixel, wanted)) <= 60:
                in_colour += 1
    if changed == 0:
        problems.append(f"chart {title!r}: not drawn (the picture is the same without it)")
        return
    # A chart of the writer's size: some 15 rows high and 8 columns wide.
    if right - left < width // 8 or bottom - top < height // 8:
        problems.append(f"chart {title!r}: draws only {right - left + 1}x{bottom - top + 1} "
                        f"of a {width}x{height} picture")
    if segments and in_colour < 20:
        problems.append(f"chart {title!r}: its series' colour #{colour:06x} drawn in "
                        f"{in_colour} pixels")


def check_drawing(problems, document, seen, folder):
    sheet = only_summary(document)
    charts = sheet.getCharts()
    names = [chart["name"] for chart in seen]
    pictures = [draw(document, folder, "all", 50)]
    for name in names:
        charts.removeByName(name)
        pictures.append(draw(document, folder, f"without_{len(pictures)}", 50))
    for index, chart in enumerate(seen):
        chart_drawn(problems, chart, pictures[index], pictures[index + 1])


def write_books(program, folder, *options):
    result = subprocess.run([program, folder, *options], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{program} failed (is the stand-in first on LD_LIBRARY_PATH?): "
                 f"{result.stderr}")
    return result.stdout.splitlines()


# The recorded world (whole_export_cells_stats.txt: one day, whose line has no
# segment to draw) and the picture's week, whose charts draw every day.
WORLDS = [("the recorded world", []), ("the week", ["--week"])]


def check(program):
    started = time.monotonic()
    folder = tempfile.mkdtemp(prefix="orvanta-calc-books-")
    problems = []
    calc = None
    compared = 0
    try:
        calc = Calc()
        for index, (world, options) in enumerate(WORLDS):
            world_folder = os.path.join(folder, str(index))
            os.mkdir(world_folder)
            found = []
            for book in write_books(program, world_folder, *options):
                document = calc.open(book)
                expected = compare_sheets(found, book, document)
                if os.path.basename(book).startswith("messages_"):
                    seen = compare_charts(found, calc, document, expected)
                    if len(seen) == len(CHARTS):
                        check_drawing(found, document, seen, world_folder)
                document.close(True)
                compared += 1
            problems += [f"{world}: {problem}" for problem in found]
    finally:
        if calc:
            calc.close()
        shutil.rmtree(folder, ignore_errors=True)
    for problem in problems:
        print(problem)
    print(f"{compared} workbooks compared and drawn in {time.monotonic() - started:.1f} s: "
          f"{len(problems)} disagreements")
    return 1 if problems or compared != 2 * len(WORLDS) else 0


def picture(program, output):
    folder = tempfile.mkdtemp(prefix="orvanta-calc-picture-")
    calc = None
    try:
        books = write_books(program, folder, "--week")
        calc = Calc()
        document = calc.open(books[1])
        only_summary(document)
        drawn = draw(document, folder, "summary_png", 120)
        document.close(True)
        shutil.copyfile(drawn, output)
    finally:
        if calc:
            calc.close()
        shutil.rmtree(folder, ignore_errors=True)
    return 0


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "check":
        return check(sys.argv[2])
    if len(sys.argv) == 4 and sys.argv[1] == "picture":
        return picture(sys.argv[2], sys.argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
