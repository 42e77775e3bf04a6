"""Drives the main window of orvanta through AT-SPI, the way a screen reader
or an accessibility-based tool does: finds the fields by their accessible
names, fills them, presses the start button and reads the log pane.

Run inside a private D-Bus session (see atspi_window_check.sh); starts its
own Xvfb. Argument: the path of the orvanta program.
"""

import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

LINK_NAME = "Ссылка на канал:"
COUNT_NAME = "Сообщений:"
SIZE_NAME = "Макс. размер файла (МБ):"
MEDIA_NAME = "Скачивать медиа"
START_NAME = "Начать парсинг"
LOG_NAME = "Лог выполнения"


class CheckFailed(Exception):
    pass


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


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    if not display:
        server.kill()
        raise CheckFailed("Xvfb did not start")
    return server, f":{display}"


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


def find(root, name, interface=None):
    def matches(node):
        if node is None or node.name != name:
            return False
        if interface is None:
            return True
        try:
            interface(node)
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
    def __init__(self, program, display, workdir):
        env = dict(os.environ)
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
            link = find(window, LINK_NAME, pyatspi.EditableText)
            count = find(window, COUNT_NAME, pyatspi.EditableText)
            size = find(window, SIZE_NAME, pyatspi.EditableText)
            expect(text_of(count) == "100", f"count field starts at {text_of(count)!r}")
            expect(text_of(size) == "5", f"size field starts at {text_of(size)!r}")
            fill(link, "https://t.me/example_channel")
            fill(count, "250")
            fill(size, "2.5")

            media = find(window, MEDIA_NAME, pyatspi.Action)
            expect(media.getState().contains(pyatspi.STATE_CHECKED), "media switch starts off")
            press(media, "Toggle")
            wait_for("the media switch to turn off",
                     lambda: not media.getState().contains(pyatspi.STATE_CHECKED), 5)

            log = find(window, LOG_NAME, pyatspi.Text)
            expect(text_of(log) == "", f"log pane starts with {text_of(log)!r}")

            press(find(window, START_NAME, pyatspi.Action), "Press")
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
            press(find(box, "OK", pyatspi.Action), "Press")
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
            fill(find(window, LINK_NAME, pyatspi.EditableText), "https://t.me/example_channel")
            log = find(window, LOG_NAME, pyatspi.Text)
            start = find(window, START_NAME, pyatspi.Action)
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
    print("ok: run started through the bridge, log read back through the pane")


def main():
    program = os.path.abspath(sys.argv[1])
    server, display = start_xvfb()
    os.environ["DISPLAY"] = display
    try:
        check_fields_and_missing_settings(program, display)
        check_run_log(program, display)
    except CheckFailed as failure:
        print(f"FAIL: {failure}")
        return 1
    finally:
        server.terminate()
        server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
