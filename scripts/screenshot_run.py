"""Takes the README's pictures of a run: the main window with its progress bar
moving through the downloads, and the API settings dialog with its proxy row.
The real program runs on the stand-in TDLib, with a stored session the stand-in
restores as signed in, and is driven through the accessibility bridge as in
the system tests. Called by scripts/screenshot.sh inside a private D-Bus
session, on its private X server.
Usage: screenshot_run.py <orvanta program> <stand-in folder> <docs folder>
"""

import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "system"))
from atspi_window_check import (  # noqa: E402  (the system tests' driver)
    EDITABLE, LINK_NAME, LOG_NAME, START_NAME, ACTION, TEXT, RunningProgram, fill, find, press,
    stand_in_session, text_of, wait_for)

# A channel of a few posts with two documents that take a while to arrive.
WORLD = {
    "account": {"user": {"id": 100, "first_name": "Анна"}},
    "users": [{"id": 5, "first_name": "Борис", "username": "boris"},
              {"id": 6, "first_name": "Вера"}],
    "chats": [{
        "kind": "channel", "id": 1234567890, "title": "Новости", "username": "news",
        "is_admin": True, "members": [5, 6],
        "messages": [
            {"id": 3, "date": 1709413629, "text": "Отчёт за квартал во вложении"},
            {"id": 2, "date": 1709413600,
             "content": {"@type": "messageDocument", "caption": "отчёт",
                         "document": {"file_name": "report.pdf", "mime_type": "application/pdf",
                                      "document": {"@type": "file", "id": 10}}}},
            {"id": 1, "date": 1709413500,
             "content": {"@type": "messageDocument",
                         "document": {"file_name": "slides.pdf", "mime_type": "application/pdf",
                                      "document": {"@type": "file", "id": 11}}}},
        ]}],
    "files": {"10": {"fill": "r", "size": 3 * 1024 * 1024}, "11": {"fill": "s", "size": 1024 * 1024}},
    "download_bytes_per_second": 3 * 1024 * 1024 // 40,
}


def geometry(window):
    """WIDTHxHEIGHT+X+Y of an X window."""
    shape = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window],
                           capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in shape.split())
    return f"{values['WIDTH']}x{values['HEIGHT']}+{values['X']}+{values['Y']}"


def window_shape(name, pid, besides):
    """Where the visible window of that title lies, other than the shapes
    besides: X may also report the dialog's title for its owner."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid), "--name",
                            f"^{name}$"], capture_output=True, text=True)
    shapes = [geometry(window) for window in found.stdout.split()]
    shapes = [shape for shape in shapes if shape not in besides]
    return shapes[0] if shapes else None


def shoot(name, pid, output, besides=()):
    """Takes the window and returns where it lies."""
    shape = wait_for(f"the X window {name!r}", lambda: window_shape(name, pid, besides), 20)
    time.sleep(2)  # the first paint of a window just mapped
    # Cut from the screen: "import -window" of a dialog takes its owner along.
    subprocess.run(["import", "-window", "root", "-crop", shape, "+repage", output], check=True)
    print(f"wrote {output}")
    return shape


def main():
    program, stand_in_dir, docs = (os.path.abspath(arg) for arg in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as workdir:
        with open(os.path.join(workdir, "settings.json"), "w", encoding="utf-8") as file:
            json.dump({"api_id": "12345", "api_hash": "0123456789abcdef0123456789abcdef",
                       "max_file_size_mb": "5", "proxy": "socks5://127.0.0.1:1080"}, file)
        with open(os.path.join(workdir, "telegram_session.txt"), "w", encoding="utf-8") as file:
            file.write(stand_in_session(12345))
        with open(os.path.join(workdir, "stand_in_world.json"), "w", encoding="utf-8") as file:
            json.dump(WORLD, file)
        running = RunningProgram(program, os.environ["DISPLAY"], workdir, stand_in_dir)
        try:
            window = running.window
            fill(find(window, LINK_NAME, EDITABLE), "https://t.me/news")
            log = find(window, LOG_NAME, TEXT)
            press(find(window, START_NAME, ACTION), "Press")
            wait_for("the downloads", lambda: "Лимит размера файлов" in text_of(log), 30)
            time.sleep(8)  # a quarter of the first document
            main_window = shoot("Orvanta", running.process.pid,
                                os.path.join(docs, "main_window_run.png"))

            press(find(window, "Настройки API", ACTION), "Press")
            shoot("Настройки API", running.process.pid, os.path.join(docs, "settings_dialog.png"),
                  besides=[main_window])
        finally:
            running.close()


if __name__ == "__main__":
    main()
