"""Drives the main window of orvanta through AT-SPI, the way a screen reader
or an accessibility-based tool does: finds the fields by their accessible
names, fills them, presses the start button and reads the log pane.

Run inside a private D-Bus session (see atspi_window_check.sh); starts its
own Xvfb. Arguments: the path of the orvanta program and the folder of the
stand-in libtdjson (for the run that never gets an answer from the network).
"""

import base64
import ctypes
import hashlib
import json
import os
import secrets
import subprocess
import sys
import tempfile
import time

import pyatspi

from private_display import CheckFailed, start_xvfb

LINK_NAME = "Ссылка на канал:"
COUNT_NAME = "Сообщений:"
SIZE_NAME = "Макс. размер файла (МБ):"
MEDIA_NAME = "Скачивать медиа"
START_NAME = "Начать парсинг"
LOG_NAME = "Лог выполнения"


def wait_for(what, probe, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except Exception:  # the tree changes under us while the window builds
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise CheckFailed(f"timed out waiting for {what}")
        time.sleep(0.2)


def program_window(pid):
    """The top-level frame titled Orvanta of the process pid, if it is up."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is None or app.get_process_id() != pid:
            continue
        for window in app:
            if window is not None and window.name == "Orvanta":
                return window
    return None


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


EDITABLE = "queryEditableText"
TEXT = "queryText"
ACTION = "queryAction"


def find(root, name, interface=None):
    """The object named name that offers interface (a label and its field
    share the name; only the field offers editable text)."""
    def matches(node):
        if node is None or node.name != name:
            return False
        if interface is None:
            return True
        try:
            getattr(node, interface)()
            return True
        except NotImplementedError:
            return False
    found = pyatspi.findDescendant(root, matches)
    if found is None:
        raise CheckFailed(f"no accessible object named {name!r}")
    return found


def text_of(node):
    text = node.queryText()
    return text.getText(0, text.characterCount)


def fill(node, value):
    node.queryEditableText().setTextContents(value)
    wait_for(f"{node.name!r} to hold {value!r}", lambda: text_of(node) == value, 5)


def press(node, action_name):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if action_name not in names:
        raise CheckFailed(f"{node.name!r} offers {names}, not {action_name!r}")
    actions.doAction(names.index(action_name))


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


class RunningProgram:
    def __init__(self, program, display, workdir, library_dir=None):
        env = dict(os.environ)
        if library_dir:
            env["LD_LIBRARY_PATH"] = library_dir
        env.update({
            "DISPLAY": display,
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
        })
        self.process = subprocess.Popen([program], cwd=workdir, env=env)
        self.window = wait_for("the window Orvanta on the accessibility bus",
                               lambda: program_window(self.process.pid), 30)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def check_fields_and_missing_settings(program, display):
    """Without settings: fill every field, toggle the switch, press start;
    the box that asks for the API settings is the sign the press arrived."""
    with tempfile.TemporaryDirectory() as workdir:
        running = RunningProgram(program, display, workdir)
        try:
            window = running.window
            link = find(window, LINK_NAME, EDITABLE)
            count = find(window, COUNT_NAME, EDITABLE)
            size = find(window, SIZE_NAME, EDITABLE)
            expect(text_of(count) == "100", f"count field starts at {text_of(count)!r}")
            expect(text_of(size) == "5", f"size field starts at {text_of(size)!r}")
            fill(link, "https://t.me/example_channel")
            fill(count, "250")
            fill(size, "2.5")

            media = find(window, MEDIA_NAME, ACTION)
            expect(media.getState().contains(pyatspi.STATE_CHECKED), "media switch starts off")
            press(media, "Toggle")
            wait_for("the media switch to turn off",
                     lambda: not media.getState().contains(pyatspi.STATE_CHECKED), 5)

            log = find(window, LOG_NAME, TEXT)
            expect(text_of(log) == "", f"log pane starts with {text_of(log)!r}")

            press(find(window, START_NAME, ACTION), "Press")
            app = application(running.process.pid)
            message = wait_for(
                "the box asking for the API settings",
                lambda: pyatspi.findDescendant(
                    app, lambda n: n is not None
                    and n.name == "Сначала настройте API ID и API Hash!"), 15)
            box = message.parent
            while box is not None and box.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_ALERT,
                                                            pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW):
                box = box.parent
            expect(box is not None and box.name == "Ошибка", "the box is not titled Ошибка")
            press(find(box, "OK", ACTION), "Press")
            wait_for("the box to close",
                     lambda: pyatspi.findDescendant(
                         app, lambda n: n is not None
                         and n.name == "Сначала настройте API ID и API Hash!") is None, 10)
            # The fields keep what was typed; nothing was started.
            expect(text_of(link) == "https://t.me/example_channel", "link field lost its text")
            expect(text_of(log) == "", "the log pane changed without a run")
        finally:
            running.close()
    print("ok: fields filled, switch toggled, start pressed, settings box answered")


def check_run_log(program, display):
    """With settings but no stored session: the run starts from the press and
    its log, read through the pane, ends with the closing line."""
    with tempfile.TemporaryDirectory() as workdir:
        with open(os.path.join(workdir, "settings.json"), "w", encoding="utf-8") as file:
            json.dump({"api_id": "12345", "api_hash": "0123456789abcdef0123456789abcdef",
                       "max_file_size_mb": "5"}, file)
        running = RunningProgram(program, display, workdir)
        try:
            window = running.window
            fill(find(window, LINK_NAME, EDITABLE), "https://t.me/example_channel")
            log = find(window, LOG_NAME, TEXT)
            start = find(window, START_NAME, ACTION)
            press(start, "Press")
            finished = wait_for("the run's closing line in the log pane",
                                lambda: text_of(log).endswith("Парсинг завершен!\n") and text_of(log),
                                60)
            lines = finished.split("\n")
            expect(lines[0] == "Инициализация Telegram API...",
                   f"the log starts with {lines[0]!r}")
            expect(any("loginkit" in line for line in lines),
                   "the log does not send the user to loginkit")
            expect(start.getState().contains(pyatspi.STATE_ENABLED),
                   "the start button stays disabled after the run")
            expect(not os.path.exists(os.path.join(workdir, "telegram_session.txt")),
                   "a session file appeared")
        finally:
            running.close()
    print("ok: run started through the bridge, log read back through the pane:")
    print("    " + finished.rstrip("\n").replace("\n", "\n    "))


def stand_in_session(api_id):
    """A stored session that the stand-in TDLib restores as signed in."""
    marker = secrets.token_hex(16)
    binlog = "TDLIB-STAND-IN-BINLOG 1\n" + json.dumps({
        "signed_in": True, "user_id": 100, "key": "",
        "options": {"x-session-marker": {"@type": "optionValueString", "value": marker}}})
    binlog = binlog.encode()
    envelope = {"v": 1, "tdlib": "1.8.65", "test_dc": False, "api_id": api_id, "marker": marker,
                "binlog_sha256": hashlib.sha256(binlog).hexdigest(),
                "binlog": base64.b64encode(binlog).decode()}
    return "tdsession1:" + base64.b64encode(json.dumps(envelope).encode()).decode()


class XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessage), ("pad", ctypes.c_long * 24)]


def close_window(display, pid):
    """Asks the window to close as a window manager's close button does."""
    found = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "^Orvanta$"],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    windows = found.stdout.split()
    expect(windows, "no X window titled Orvanta")
    xlib = ctypes.cdll.LoadLibrary("libX11.so.6")
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XInternAtom.restype = ctypes.c_ulong
    xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                ctypes.POINTER(XEvent)]
    xlib.XFlush.argtypes = [ctypes.c_void_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = xlib.XOpenDisplay(display.encode())
    expect(connection, "cannot open the X display")
    try:
        for window in windows:
            event = XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = int(window)
            event.xclient.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
            xlib.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
        xlib.XFlush(connection)
    finally:
        xlib.XCloseDisplay(connection)


def check_close_during_run(program, display, stand_in_dir):
    """A run that waits on a network that never answers: closing the window
    ends the program at once, without the run's end."""
    with tempfile.TemporaryDirectory() as workdir:
        with open(os.path.join(workdir, "settings.json"), "w", encoding="utf-8") as file:
            json.dump({"api_id": "12345", "api_hash": "0123456789abcdef0123456789abcdef"}, file)
        with open(os.path.join(workdir, "telegram_session.txt"), "w", encoding="utf-8") as file:
            file.write(stand_in_session(12345))
        with open(os.path.join(workdir, "stand_in_world.json"), "w", encoding="utf-8") as file:
            json.dump({"account": {"user": {"id": 100, "first_name": "Тест"}},
                       "network": "unreachable"}, file)
        running = RunningProgram(program, display, workdir, stand_in_dir)
        try:
            window = running.window
            fill(find(window, LINK_NAME, EDITABLE), "https://t.me/example_channel")
            log = find(window, LOG_NAME, TEXT)
            start = find(window, START_NAME, ACTION)
            press(start, "Press")
            wait_for("the run to start", lambda: "Авторизация в Telegram..." in text_of(log), 15)
            time.sleep(1.0)  # the worker is now waiting on the network
            running_log = text_of(log)
            expect("Парсинг завершен!" not in running_log,
                   "the run ended by itself; it must still be waiting:\n" + running_log)
            expect(not start.getState().contains(pyatspi.STATE_ENABLED),
                   "the start button is enabled while the run lasts")

            began = time.monotonic()
            close_window(display, running.process.pid)
            try:
                status = running.process.wait(10)
            except subprocess.TimeoutExpired:
                raise CheckFailed("the program is still running 10 s after its window closed")
            took = time.monotonic() - began
            expect(status == 0, f"the program ended with status {status}")
            expect(took < 5, f"the program took {took:.1f} s to end")
        finally:
            running.close()
    print(f"ok: closing the window during a run ended the program in {took:.2f} s")


def main():
    program = os.path.abspath(sys.argv[1])
    stand_in_dir = os.path.abspath(sys.argv[2])
    server, display = start_xvfb()
    os.environ["DISPLAY"] = display
    try:
        check_fields_and_missing_settings(program, display)
        check_run_log(program, display)
        check_close_during_run(program, display, stand_in_dir)
    except CheckFailed as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        server.terminate()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
