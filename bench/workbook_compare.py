"""What a Python user would write instead: the rows as a list of dicts, a pandas DataFrame, and
DataFrame.to_excel with openpyxl or with XlsxWriter. Called by workbook_compare once per writer
and table; reads the rows first, then times the DataFrame and the write alone and prints one JSON
line: seconds, resident memory before the write and the peak during it (KiB).

Usage: workbook_compare.py --writer openpyxl|xlsxwriter --table messages|members --data F
       --output F.xlsx
"""

import argparse
import ctypes
import datetime
import gc
import json
import os
import time

import pandas as pd

MESSAGE_COLUMNS = ["id сообщения", "id канала", "Дата", "id пользователя", "Текст", "Тип медиа",
                   "Относительный путь", "Абсолютный путь", "Размер файла"]
MEMBER_COLUMNS = ["id", "Имя", "Username", "Телефон", "Бот", "Премиум аккаунт",
                  "Метка верификации", "Scam", "Fake", "Удаленнный аккаунт"]
FLAGS = ["bot", "premium", "verified", "scam", "fake", "deleted"]


def status_kib(field):
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def records(table, path):
    """The rows as the dicts a Python program would have collected."""
    rows = []
    with open(path, encoding="utf-8") as data:
        for line in data:
            row = json.loads(line)
            if table == "messages":
                rows.append(dict(zip(MESSAGE_COLUMNS, [
                    row["id"], "channel_1234567890",
                    datetime.datetime.fromtimestamp(row["date"], datetime.timezone.utc)
                    .replace(tzinfo=None),
                    row["sender"], row["text"], row["media"], "", "", row["size"]])))
            else:
                rows.append(dict(zip(MEMBER_COLUMNS, [
                    row["id"], row["first_name"], row["username"], row["phone"]]
                    + ["True" if row[flag] else "False" for flag in FLAGS])))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--writer", choices=["openpyxl", "xlsxwriter"], required=True)
    parser.add_argument("--table", choices=["messages", "members"], required=True)
    parser.add_argument("--data", required=True)
    parser.add_argument("--output", required=True)
    options = parser.parse_args()

    rows = records(options.table, options.data)
    # What reading took goes back to the system, so the figures below are the write's.
    gc.collect()
    ctypes.CDLL("libc.so.6").malloc_trim(0)
    before = status_kib("VmRSS")
    # The peak the kernel keeps is reset, so the peak below is the write's own.
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")
    started = time.perf_counter()
    frame = pd.DataFrame(rows)
    sheet = "Сообщения" if options.table == "messages" else "Пользователи"
    frame.to_excel(options.output, index=False, engine=options.writer, sheet_name=sheet)
    seconds = time.perf_counter() - started
    print(json.dumps({"seconds": seconds, "rss_before_kib": before,
                      "peak_kib": status_kib("VmHWM"),
                      "bytes": os.path.getsize(options.output)}))


if __name__ == "__main__":
    main()
