"""End-to-end harness for VOXASETUP's windows under Wine.

Offers the Wine environment of a build tree (prefix, Xvfb display, wineserver),
programs started under Wine in the background, and a UI driver (uidriver.exe,
run in the same prefix) that finds their windows, reads every control, clicks
buttons and list rows with the real mouse, answers message boxes and takes
screenshots into screenshots/NAME.png beside the build tree (build/screenshots/
for build/win32).

Every wait is bounded; failures raise HarnessError naming the window or control.
Python standard library only.

    env = WineEnvironment()          # from VOXA_BUILD_TREE / VOXA_WINE_STATE
    env.up()
    ui = Driver(env)                 # uidriver.exe from VOXA_UIDRIVER
    proc = ui.start(exe, "arg", env={"LANG": "fr_FR.UTF-8"})
    window = ui.wait_window(title="VOXA installation - 1.000", pid=proc.pid)
    snap = ui.controls(window)
    snap.text_of(1001); snap.control(1006).rows; ui.click_row(snap.control(1006), 2)
    box = ui.answer_message_box("Yes", pid=proc.pid)
    ui.screenshot(window, "progress-fr")
    ui.close(); env.down()
"""

import json
import os
import re
import struct
import subprocess
import time
import unittest

HARNESS_DIR = os.path.dirname(os.path.abspath(__file__))
# The win32 tree CMake's presets build, when no tree is named (VOXA_BUILD_TREE).
DEFAULT_TREE = os.path.join(os.path.dirname(os.path.dirname(HARNESS_DIR)), "build", "win32")
WINE_ENV = os.path.join(HARNESS_DIR, "wine-env.sh")
WINE_RUN = os.path.join(HARNESS_DIR, "wine-run.sh")

# Message box button ids, for answer_message_box.
IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7


class HarnessError(AssertionError):
    """A window, control or process did not behave as the test expected."""


def windows_path(path):
    """The path Wine's Z: drive gives a host path."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wait_for(what, probe, timeout=10.0, interval=0.1):
    """Calls probe() until it returns a true value, at most timeout seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:g} s waiting for {what}")
        time.sleep(interval)


class WineEnvironment:
    """The prefix, display and wineserver of one build tree (see wine-env.sh)."""

    def __init__(self, build_tree=None, state=None):
        self.tree = os.path.abspath(build_tree or os.environ.get("VOXA_BUILD_TREE") or DEFAULT_TREE)
        self.state = os.path.abspath(state or os.environ.get("VOXA_WINE_STATE") or os.path.join(self.tree, "wine"))
        # Beside the tree, so build/win32 puts them in build/screenshots.
        self.screenshots = os.path.join(os.path.dirname(self.tree), "screenshots")
        self.logs = os.path.join(self.tree, "e2e-logs")
        self._owns_display = False

    def _display_alive(self):
        try:
            with open(os.path.join(self.state, "xvfb.pid")) as f:
                os.kill(int(f.read().strip()), 0)
            return os.path.getsize(os.path.join(self.state, "display")) > 0
        except (OSError, ValueError):
            return False

    def up(self):
        """Brings the environment up; one brought up here is taken down by down()."""
        self._owns_display = not self._display_alive()
        result = subprocess.run([WINE_ENV, "up", self.state], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300, text=True)
        if result.returncode != 0:
            raise HarnessError(f"wine-env.sh up {self.state} failed: {result.stdout.strip()}")
        os.makedirs(self.screenshots, exist_ok=True)
        os.makedirs(self.logs, exist_ok=True)

    def down(self):
        """Takes the environment down if up() started it (a shared one is left to its owner)."""
        if self._owns_display:
            subprocess.run([WINE_ENV, "down", self.state], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
            self._owns_display = False

    @property
    def display(self):
        with open(os.path.join(self.state, "display")) as f:
            return f.read().strip()

    def program(self, name):
        """A harness program built in the tree (tests/harness/NAME.exe)."""
        return os.path.join(self.tree, "tests", "harness", f"{name}.exe")

    def environ(self, extra=None):
        env = dict(os.environ)
        env["VOXA_WINE_STATE"] = self.state
        env.update(extra or {})
        return env


class Element:
    """A window or control as the driver saw it; fields as attributes (class is cls)."""

    def __init__(self, data):
        self.data = data
        for key, value in data.items():
            setattr(self, "cls" if key == "class" else key, value)

    @property
    def width(self):
        return self.rect["right"] - self.rect["left"]

    @property
    def height(self):
        return self.rect["bottom"] - self.rect["top"]

    def describe(self):
        ident = f" id {self.id}" if hasattr(self, "id") else ""
        return f"{self.cls}{ident} {self.text!r} (hwnd {self.hwnd}, process {self.pid})"

    def __repr__(self):
        return f"<{self.describe()}>"


class Snapshot(Element):
    """A top-level window with every descendant control at one moment."""

    def __init__(self, data):
        super().__init__(data)
        self.controls = [Element(c) for c in data["controls"]]

    def control(self, control_id, cls=None):
        """The direct child with this id (and class, if given)."""
        for c in self.controls:
            if c.parent == self.hwnd and c.id == control_id and (cls is None or c.cls.lower() == cls.lower()):
                return c
        present = sorted({(c.id, c.cls) for c in self.controls if c.parent == self.hwnd})
        kind = f" of class {cls}" if cls else ""
        raise HarnessError(f"no control {control_id}{kind} in {self.describe()}; it has {present}")

    def text_of(self, control_id):
        return self.control(control_id).text

    def texts(self, cls=None, visible_only=True):
        """Texts of the direct children, in creation order."""
        return [c.text for c in self.controls if c.parent == self.hwnd
                and (not visible_only or c.visible) and (cls is None or c.cls.lower() == cls.lower())]

    def find_text(self, text):
        """The direct child showing exactly this text."""
        for c in self.controls:
            if c.parent == self.hwnd and c.text == text:
                return c
        raise HarnessError(f"no control with text {text!r} in {self.describe()}; texts: {self.texts(visible_only=False)}")

    @staticmethod
    def row_texts(listview):
        return [row["texts"] for row in listview.rows]


class Process:
    """A program started under Wine by the driver; its output goes to log, its exit code to exit_file."""

    def __init__(self, pid, log, exit_file, name):
        self.pid, self.log, self.exit_file, self.name = pid, log, exit_file, name

    def exit_code(self):
        """The exit code once the process has ended, else None."""
        try:
            with open(self.exit_file) as f:
                return int(f.read())
        except (OSError, ValueError):
            return None

    def output(self):
        try:
            with open(self.log, encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def __repr__(self):
        return f"<process {self.pid} {self.name}>"


class Driver:
    """Runs uidriver.exe in the environment's prefix, one command per call."""

    def __init__(self, env, exe=None, call_timeout=60):
        self.env = env
        self.exe = exe or os.environ.get("VOXA_UIDRIVER") or env.program("uidriver")
        self.call_timeout = call_timeout
        self._processes = []

    def _call(self, *args, extra_env=None, timeout=None):
        command = [WINE_RUN, self.exe] + [str(a) for a in args]
        timeout = timeout or self.call_timeout
        try:
            result = subprocess.run(command, env=self.env.environ(extra_env), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"uidriver {args[0]} did not answer within {timeout:g} s")
        output = result.stdout.decode("utf-8", errors="replace")
        for line in output.splitlines():
            if line.startswith("UIDRIVER "):
                answer = json.loads(line[len("UIDRIVER "):])
                if isinstance(answer, dict) and "error" in answer:
                    raise HarnessError(f"uidriver {args[0]}: {answer['error']}")
                return answer
        raise HarnessError(f"uidriver {' '.join(map(str, args))} gave no answer (exit {result.returncode}): {output.strip()}")

    # -- processes --

    def start(self, program, *args, env=None, name=None, tail=None):
        """Starts a Windows program in the background; stopped by kill() or close().

        args are quoted where they must be; tail instead is put after the program's
        path and one blank unchanged, as an uninstall entry's command line has it."""
        if tail is not None and args:
            raise HarnessError("start takes either arguments or a tail, not both")
        name = name or os.path.splitext(os.path.basename(program))[0]
        base = os.path.join(self.env.logs, f"{name}-{time.strftime('%H%M%S')}-{os.getpid()}-{len(self._processes)}")
        os.makedirs(self.env.logs, exist_ok=True)
        log, exit_file = base + ".log", base + ".exit"
        command, rest = ("start", args) if tail is None else ("starttail", (tail,))
        answer = self._call(command, windows_path(log), windows_path(exit_file), windows_path(program), *rest,
                            extra_env=env)
        process = Process(answer["pid"], log, exit_file, name)
        self._processes.append(process)
        return process

    def run_watched(self, program, tail="", env=None, timeout=120.0):
        """Runs a Windows program (a host path, or a Windows one such as C:\\...) to its end and all it
        started, with tail after its path as starttail has it; returns (exit code read whole, the windows
        of those processes that were ever visible)."""
        code, shown, _ = self.run_timed(program, tail, env, timeout)
        return code, shown

    def run_timed(self, program, tail="", env=None, timeout=120.0):
        """run_watched, with the seconds from the program's start to the end of the last process it
        started, as the Windows side counts them (no Wine or driver start-up in them)."""
        windows = program if program[1:3] == ":\\" else windows_path(program)
        answer = self._call("runwatched", windows, tail, extra_env=env, timeout=timeout)
        return answer["exit"], [Element(w) for w in answer["shown"]], answer["ms"] / 1000.0

    def wait_exit(self, process, timeout=20.0):
        """The exit code once the process has ended; HarnessError if it still runs after timeout."""
        try:
            wait_for(f"{process} to end", lambda: process.exit_code() is not None, timeout, interval=0.05)
        except HarnessError:
            raise HarnessError(f"{process} still runs after {timeout:g} s") from None
        return process.exit_code()

    def kill(self, *processes):
        """Ends the processes and every process they started (a relaunched setup, say).

        One that has already ended is left alone: Wine soon gives its id to another process."""
        running = [p for p in processes if p.exit_code() is None]
        if running:
            self._call("kill", *[p.pid for p in running])
        self._processes = [p for p in self._processes if p not in processes]

    def close(self):
        """Ends every process this driver started."""
        self.kill(*self._processes)

    # -- windows --

    def windows(self, pid=None, cls=None, wait_ms=0):
        """Top-level windows; with pid, those of the process and of the processes it started."""
        args = ["windows"]
        if pid:
            args += ["--pid", pid]
        if cls:
            args += ["--class", cls]
        if wait_ms:
            args += ["--wait", int(wait_ms)]
        return [Element(w) for w in self._call(*args)]

    def wait_window(self, title=None, cls=None, pid=None, timeout=20.0, title_startswith=None):
        """The first visible top-level window matching every condition given."""
        def matches(w):
            return (w.visible and (title is None or w.text == title)
                    and (title_startswith is None or w.text.startswith(title_startswith)))

        deadline = time.monotonic() + timeout
        seen = []
        while True:
            remaining = deadline - time.monotonic()
            seen = self.windows(pid=pid, cls=cls, wait_ms=max(0, min(remaining, 1.0)) * 1000)
            found = [w for w in seen if matches(w)]
            if found:
                return found[0]
            if remaining <= 0:
                wanted = ", ".join(f"{k} {v!r}" for k, v in (("title", title), ("title starting", title_startswith),
                                                             ("class", cls), ("process", pid)) if v is not None)
                shown = [w.describe() for w in seen if w.visible]
                raise HarnessError(f"no visible window with {wanted} within {timeout:g} s; visible: {shown}")
            time.sleep(0.1)

    def wait_gone(self, window, timeout=10.0):
        wait_for(f"{window.describe()} to close",
                 lambda: all(w.hwnd != window.hwnd or not w.visible for w in self.windows(pid=window.pid)), timeout)

    def controls(self, window):
        """A snapshot of the window and all its controls with their contents."""
        return Snapshot(self._call("controls", window.hwnd))

    def wait_control(self, window, control_id, what, condition, timeout=10.0):
        """Polls the window until condition(control) holds for the control; returns the control."""
        found = {}

        def probe():
            found["control"] = self.controls(window).control(control_id)
            return condition(found["control"])

        try:
            wait_for(f"control {control_id} of {window.describe()} to {what}", probe, timeout)
        except HarnessError as error:
            last = found.get("control")
            raise HarnessError(f"{error}; last seen: {last.describe() if last else 'nothing'}") from None
        return found["control"]

    def wait_text(self, window, control_id, text, timeout=10.0):
        """Waits until the control shows exactly this text."""
        return self.wait_control(window, control_id, f"show {text!r}", lambda c: c.text == text, timeout)

    # -- input --

    def click(self, control, real=False):
        """BM_CLICK (posted, so a modal box it opens does not block), or a real mouse click."""
        self._call("click", control.hwnd, *(["--real"] if real else []))

    def click_row(self, listview, row, double=False):
        """A real mouse click on the row's label: the program may hit-test the cursor.

        double: two clicks on the spot within the double-click time, a double click."""
        self._call("clickrow", listview.hwnd, row, *(["--double"] if double else []))

    def set_text(self, control, text):
        return self._call("settext", control.hwnd, text.encode("utf-8").hex())["text"]

    def press_key(self, window, key):
        """A real key press (escape, enter, tab, space) in the window, brought to the front first."""
        self._call("key", window.hwnd, key)

    def close_window(self, window):
        """Posts WM_CLOSE, as the close box does."""
        self._call("close", window.hwnd)

    def select(self, combo, index):
        """Selects an item of a combo box (or ComboBoxEx) and notifies the parent as a user's choice does."""
        self._call("select", combo.hwnd, index)

    # -- message boxes --

    def message_box(self, pid=None, timeout=10.0):
        """The first message box shown (by the process, if given): caption .text, .message, .buttons."""
        deadline = time.monotonic() + timeout
        while True:
            remaining = deadline - time.monotonic()
            args = ["msgbox"] + (["--pid", pid] if pid else []) + ["--wait", int(max(0, min(remaining, 2.0)) * 1000)]
            boxes = self._call(*args)
            if boxes:
                return Element(boxes[0])
            if remaining <= 0:
                owner = f" by process {pid}" if pid else ""
                raise HarnessError(f"no message box shown{owner} within {timeout:g} s")

    def answer_message_box(self, button, pid=None, timeout=10.0):
        """Presses a button (id, or text without '&') of the next message box; returns the box."""
        box = self.message_box(pid, timeout)
        for b in box.buttons:
            if b["id"] == button or b["text"].replace("&", "") == button:
                self._call("click", b["hwnd"])
                self.wait_gone(box)
                return box
        raise HarnessError(f"message box {box.text!r} ({box.message!r}) has no button {button!r}: {box.buttons}")

    # -- screenshots --

    def screenshot(self, window, name, settle=0.3):
        """Writes screenshots/NAME.png beside the tree of the window as the display shows it."""
        r = Element(self._call("raise", window.hwnd)).rect
        time.sleep(settle)  # let the program repaint what was uncovered
        left, top = max(0, r["left"]), max(0, r["top"])
        width, height = r["right"] - left, r["bottom"] - top
        if width <= 0 or height <= 0:
            raise HarnessError(f"{window.describe()} has no area to capture: {r}")
        os.makedirs(self.env.screenshots, exist_ok=True)
        path = os.path.join(self.env.screenshots, f"{name}.png")
        result = subprocess.run(["import", "-display", self.env.display, "-window", "root",
                                 "-crop", f"{width}x{height}+{left}+{top}", "+repage", path],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=60, text=True)
        if result.returncode != 0 or not os.path.exists(path) or os.path.getsize(path) == 0:
            raise HarnessError(f"screenshot of {window.describe()} into {path} failed: {result.stdout.strip()}")
        return path


class WineTestCase(unittest.TestCase):
    """A test class with the tree's Wine environment up and a UI driver, both
    shared by its tests and taken down after the last one."""

    @classmethod
    def setUpClass(cls):
        cls.env = WineEnvironment()
        cls.env.up()
        cls.addClassCleanup(cls.env.down)
        cls.ui = Driver(cls.env)
        cls.addClassCleanup(cls.ui.close)


def log_lines(path, encoding="cp1252"):
    """The setup's log as lines without their times: every line starts with the local time
    ("YYYY-MM-DD HH:MM:SS ") and ends with CR LF."""
    with open(path, "rb") as f:
        text = f.read().decode(encoding)
    assert text.endswith("\r\n"), text[-200:]
    lines = text[:-2].split("\r\n")
    for line in lines:
        assert re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d ", line), line
    return [line[20:] for line in lines]


def package_entries(path):
    """Name -> (offset, size) of the setup's package, from its trailer and slots; and the setup's bytes."""
    with open(path, "rb") as f:
        data = f.read()
    directory, count = struct.unpack("<II", data[-22:-14])
    assert data[-14:] == b"VOXASETUPDATA\0"
    entries = {}
    for i in range(count):
        slot = data[directory + 64 * i:directory + 64 * (i + 1)].split(b"\0")[0].decode("ascii")
        name, offset, size = slot.split(",")
        entries[name] = (int(offset), int(size))
    return entries, data


def png_size(path):
    """(width, height) of a PNG file; HarnessError if it is not one."""
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise HarnessError(f"{path} is not a PNG picture")
    return struct.unpack(">II", head[16:24])
