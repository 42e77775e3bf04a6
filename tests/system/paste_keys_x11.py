"""Pastes with real key presses on a real X server: a private Xvfb, the
keyboard layouts set with setxkbmap, keys pressed with xdotool by their X
keycodes (as a physical keyboard sends them), and the clipboard held by a
separate process. Checks what the focused entry field holds afterwards.

Arguments: the path of the paste_probe program.
"""

import os
import queue
import subprocess
import sys
import tempfile
import threading
import time

from private_display import CheckFailed, start_xvfb

# X keycodes of the physical keys (evdev code + 8).
V, C, B, F7, F8 = 55, 54, 56, 73, 74
# The keysyms that V delivers (the native virtual key): v, V, Cyrillic em, EM.
LATIN_V, LATIN_SHIFT_V, CYRILLIC_V, CYRILLIC_SHIFT_V = 0x76, 0x56, 0x6CD, 0x6ED
LAYOUT_KEYSYMS = {"us": (LATIN_V, LATIN_SHIFT_V), "ru": (CYRILLIC_V, CYRILLIC_SHIFT_V),
                  "ru,us": (CYRILLIC_V, CYRILLIC_SHIFT_V)}

CLIPBOARD = "  \n\t https://t.me/канал_1 \r\n "
TRIMMED = "https://t.me/канал_1"
OLD = "old text"


def hexed(text):
    return text.encode("utf-8").hex()


class Probe:
    """The probe program: commands in, answers, key events and the program's
    own output lines out."""

    def __init__(self, args, env, cwd):
        self.process = subprocess.Popen(
            args, env=env, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL, text=True, encoding="utf-8", bufsize=1)
        self.lines = queue.Queue()
        self.keys = []      # (kind, scan code, native virtual key)
        self.printed = []   # the program's own lines
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def next_answer(self, timeout=15.0, until=None):
        """The next answer; or, with until, None as soon as until() holds."""
        deadline = time.monotonic() + timeout
        while until is None or not until():
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise CheckFailed("the probe did not answer")
            if line is None:
                raise CheckFailed("the probe ended")
            if line.startswith("@press ") or line.startswith("@release "):
                kind, scan, virtual_key, _key, _modifiers = line[1:].split()
                self.keys.append((kind, int(scan), int(virtual_key)))
            elif line.startswith("@"):
                return line[1:]
            else:
                self.printed.append(line)
        return None

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        reply = self.next_answer()
        if reply.startswith("error"):
            raise CheckFailed(f"{line}: {reply}")
        return reply

    def text_of(self, name):
        reply = self.command(f"get {name}")
        return bytes.fromhex(reply.split(" ", 1)[1] if " " in reply else "").decode("utf-8")

    def stop(self):
        if self.process.poll() is None:
            try:
                self.process.stdin.write("quit\n")
                self.process.stdin.flush()
                self.process.wait(timeout=5)
            except Exception:
                self.process.kill()
                self.process.wait()


class Session:
    def __init__(self, probe_program, display, workdir):
        self.program = probe_program
        self.env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.workdir = workdir
        self.owner = None
        self.probe = Probe([probe_program], self.env, workdir)
        if self.probe.next_answer() != "ready":
            raise CheckFailed("the probe did not start")
        self.failures = []

    def run(self, *args):
        subprocess.run(list(args), env=self.env, check=True, stdout=subprocess.DEVNULL)

    def layout(self, name):
        # "ru,us": both layouts, the Russian one active. (xdotool puts the
        # keyboard group back after every key, so a switch made with it does
        # not last; the active group is chosen by the order instead.)
        self.run("setxkbmap", "-layout", name, "-option", "")

    def clipboard(self, content):
        """Text, "image", or None for a clipboard that nobody holds."""
        if self.owner is not None:
            self.owner.stop()
            self.owner = None
        if content is None:
            return
        args = [self.program, "own-image"] if content == "image" else [self.program, "own-text", hexed(content)]
        self.owner = Probe(args, self.env, self.workdir)
        if self.owner.next_answer() != "owned":
            raise CheckFailed("the clipboard owner did not start")

    def press(self, keys, scan_code):
        """Presses keys (xdotool syntax) and waits until the release of the
        key with scan_code has been handled. Returns the native virtual key
        that the press carried and the program lines printed meanwhile."""
        keys_before = len(self.probe.keys)
        printed_before = len(self.probe.printed)
        self.run("xdotool", "key", keys)
        try:
            self.probe.next_answer(timeout=10, until=lambda: any(
                kind == "release" and scan == scan_code for kind, scan, _ in self.probe.keys[keys_before:]))
        except CheckFailed:
            raise CheckFailed(f"{keys}: the key release never arrived")
        # The paste runs queued after the press; sync lets it finish.
        self.probe.command("sync")
        presses = [v for kind, scan, v in self.probe.keys[keys_before:] if kind == "press" and scan == scan_code]
        return (presses[0] if presses else None), self.probe.printed[printed_before:]

    def prepare(self, name, text=OLD, cursor=None, selection=None):
        self.probe.command(f"set {name} {hexed(text)}")
        self.probe.command(f"focus {name}")
        if cursor is not None:
            self.probe.command(f"cursor {name} {cursor}")
        if selection is not None:
            self.probe.command(f"select {name} {selection[0]} {selection[1]}")

    def check(self, what, actual, expected):
        status = "ok  " if actual == expected else "FAIL"
        print(f"{status} {what}: {actual!r}" + ("" if actual == expected else f" (expected {expected!r})"))
        if actual != expected:
            self.failures.append(what)

    def stop(self):
        self.clipboard(None)
        self.probe.stop()


def layout_cases(session, layout):
    plain_v, shifted_v = LAYOUT_KEYSYMS[layout]
    session.clipboard(CLIPBOARD)
    paste_keys = [
        ("ctrl+V, cursor in the middle", "link_entry", f"ctrl+{V}", V, plain_v, {"cursor": 3}),
        ("ctrl+V, part selected", "limit_var", f"ctrl+{V}", V, plain_v, {"selection": (1, 4)}),
        ("ctrl+shift+V", "max_file_size_var", f"ctrl+shift+{V}", V, shifted_v, {"cursor": 2}),
        ("ctrl+F7", "link_entry", f"ctrl+{F7}", F7, None, {"cursor": 0}),
    ]
    for what, field, keys, scan, keysym, where in paste_keys:
        session.prepare(field, **where)
        virtual_key, _ = session.press(keys, scan)
        if keysym is not None:
            session.check(f"[{layout}] {what}: the layout's character", virtual_key, keysym)
        session.check(f"[{layout}] {what} in {field}", session.probe.text_of(field), TRIMMED)

    for what, keys, scan in [("ctrl+C", f"ctrl+{C}", C), ("ctrl+B", f"ctrl+{B}", B), ("ctrl+F8", f"ctrl+{F8}", F8)]:
        session.prepare("link_entry", cursor=3)
        session.press(keys, scan)
        session.check(f"[{layout}] {what} pastes nothing", session.probe.text_of("link_entry"), OLD)

    for content, what, lines in [("image", "an image", 1), (" \t\r\n \u00a0 ", "blanks", 0), (None, "nothing", 1)]:
        session.clipboard(content)
        session.prepare("link_entry", cursor=3)
        _, printed = session.press(f"ctrl+{V}", V)
        session.check(f"[{layout}] clipboard with {what}: field unchanged", session.probe.text_of("link_entry"), OLD)
        session.check(f"[{layout}] clipboard with {what}: lines printed", len(printed), lines)
    session.clipboard(CLIPBOARD)


def non_entry_cases(session):
    # The Russian layout: no widget pastes by itself, so only the program's
    # handler could.
    session.layout("ru")
    session.clipboard(CLIPBOARD)
    session.prepare("link_entry")
    for name in ["parse_btn", "media_var", "settings_btn", "log_text"]:
        session.probe.command(f"focus {name}")
        session.press(f"ctrl+{V}", V)
        session.press(f"ctrl+{F7}", F7)
        session.check(f"[ru] focus on {name}: entry field unchanged", session.probe.text_of("link_entry"), OLD)
    session.check("[ru] log pane unchanged", session.probe.text_of("log_text"), "")


def dialog_cases(session):
    session.clipboard(" \n 1234567 \t")
    session.prepare("link_entry", cursor=2)
    session.probe.command("open_settings")
    for layout in ["ru", "us"]:
        session.layout(layout)
        plain_v, shifted_v = LAYOUT_KEYSYMS[layout]
        for field, keys, keysym in [("api_id_entry", f"ctrl+{V}", plain_v),
                                    ("api_hash_entry", f"ctrl+shift+{V}", shifted_v)]:
            session.prepare(field, cursor=1)
            virtual_key, _ = session.press(keys, V)
            session.check(f"[{layout}] dialog: the layout's character", virtual_key, keysym)
            session.check(f"[{layout}] dialog: {keys} in {field}", session.probe.text_of(field), "1234567")
        session.prepare("api_id_entry", text="id", cursor=1)
        session.clipboard(" \n ")
        session.press(f"ctrl+{V}", V)
        session.check(f"[{layout}] dialog: blanks leave the field", session.probe.text_of("api_id_entry"), "id")
        session.clipboard(" \n 1234567 \t")
    session.check("dialog: the main window's field unchanged", session.probe.text_of("link_entry"), OLD)


def main():
    probe_program = os.path.abspath(sys.argv[1])
    server, display = start_xvfb()
    workdir = tempfile.mkdtemp(prefix="orvanta-paste-")
    session = None
    try:
        session = Session(probe_program, display, workdir)
        for layout in ["us", "ru", "ru,us"]:
            session.layout(layout)
            layout_cases(session, layout)
        non_entry_cases(session)
        dialog_cases(session)
        failures = session.failures
    except CheckFailed as error:
        print(f"FAIL: {error}")
        return 1
    finally:
        if session is not None:
            session.stop()
        server.terminate()
        server.wait()
        subprocess.run(["rm", "-rf", workdir], check=False)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
