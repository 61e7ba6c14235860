"""A second run of the real setup under Wine that must not leave a mix of
versions, on a product built by voxapack at test time: 1.0 (a program, a DLL,
a readme, a docs folder, a file 1.1 drops) is installed, then 1.1 (the DLL and
the readme changed, the file dropped, a new Data feature in a new folder):

  - with its second archive damaged: 1603, and the installation, its records,
    its entry and its links exactly as before, the log saying what was put back;
  - while another program holds the DLL and the file 1.1 drops open without
    sharing: 3010, the new DLL waiting beside the old one, its replacement
    and the dropped file's deletion requested for the restart, which
    `wineboot -r` then carries out; then uninstalled by its
    stored quiet command while the program is held: 3010, the program
    deleted at the restart;
  - cancelled in the progress window while its many data files are placed:
    1602, and everything as before;
  - killed while it writes a big new data file ("replace if older"), then run
    again quietly: the file complete and byte for byte the package's, the old
    files the killed run kept aside deleted and logged.

Every exit code is read whole by the UI driver; log lines carry their time."""

import glob
import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from voxa_e2e import WINE_RUN, WineTestCase, wait_for, windows_path, log_lines, package_entries

SOURCES = os.environ["VOXA_EXAMPLE_DIR"]
VOXAPACK = os.environ["VOXA_VOXAPACK"]
STUB = os.environ["VOXA_STUB"]
UNICOWS = os.environ["VOXA_UNICOWS"]
HOLD_FILE = os.environ["VOXA_HOLD_FILE"]

ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8", "TZ": "UTC"}
UNINSTALL_KEYS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
IDOK = 1
SOURCE_TIME = 1700000000
NEWER_TIME = SOURCE_TIME + 86400
# Big enough that its writing is seen under way.
BIG_SIZE = 48 << 20

PRODUCT = """
[product]
name = "Rb Demo"
version = "{version}"
company = "Rb Company"
directory = '<ProgramFiles>\\Rb Demo'

[[feature]]
name = "Program"
required = true
  [[feature.files]]
  source = "bin/rb.exe"
  [feature.files.shortcut]
  name = "Rb Demo"
  folder = "Rb Company"
  subfolder = "Rb Demo"
  programs_menu = true
  [[feature.files]]
  source = "bin/core.dll"
  [[feature.files]]
  source = "readme.txt"
  [[feature.files]]
  source = "docs"
  destination = '<InstallDir>\\docs'
{dropped}{data}"""
DROPPED = """  [[feature.files]]
  source = "old.txt"
"""
DATA = """
[[feature]]
name = "Data"
selected = true
  [[feature.files]]
  source = "data"
  destination = '<InstallDir>\\data'
"""


def write(path, data, mtime=SOURCE_TIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


class RollbackTest(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="rollback-e2e-", dir=cls.env.tree)
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.prefix = os.path.join(cls.env.state, "prefix", "drive_c")
        cls.setup_10 = cls.build("1.0")
        cls.setup_11 = cls.build("1.1")
        cls.setup_many = cls.build("1.1", data_files=3000)
        cls.setup_big = cls.build("1.1", big=BIG_SIZE)
        cls.setup_damaged = cls.damaged(cls.setup_11, "1-0.zip")

    @classmethod
    def build(cls, version, data_files=0, big=300000):
        src = os.path.join(cls.work, f"product-{version}-{data_files}-{big}")
        with open(os.path.join(SOURCES, "bin", "demo.exe"), "rb") as f:
            write(os.path.join(src, "bin", "rb.exe"), f.read())
        write(os.path.join(src, "docs", "index.txt"), b"Index\r\n")
        if version == "1.0":
            write(os.path.join(src, "bin", "core.dll"), b"MZ core 1.0 " * 400)
            write(os.path.join(src, "readme.txt"), b"Read me, 1.0.\r\n")
            write(os.path.join(src, "old.txt"), b"dropped by 1.1\r\n")
        else:
            write(os.path.join(src, "bin", "core.dll"), b"MZ core 1.1 " * 500, NEWER_TIME)
            write(os.path.join(src, "readme.txt"), b"Read me, 1.1.\r\n", NEWER_TIME)
            write(os.path.join(src, "data", "a.txt"), b"first data file\r\n")
            if data_files:
                for i in range(data_files):
                    write(os.path.join(src, "data", f"f{i:04}.bin"), os.urandom(16000))
            else:
                write(os.path.join(src, "data", "big.bin"), os.urandom(big))
        description = os.path.join(src, "product.toml")
        with open(description, "w", encoding="utf-8") as f:
            f.write(PRODUCT.format(version=version, dropped=DROPPED if version == "1.0" else "",
                                   data=DATA if version != "1.0" else ""))
        setup = os.path.join(cls.work, f"rb-{version}-{data_files}-{big}.exe")
        subprocess.run([VOXAPACK, "build", description, "-o", setup, "--stub", STUB, "--unicows", UNICOWS,
                        "--no-progress"], check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return setup

    @classmethod
    def damaged(cls, setup, name):
        """A copy of the setup with bytes in the middle of the archive's data zeroed."""
        entries, data = package_entries(setup)
        offset, size = entries[name]
        data = bytearray(data)
        data[offset + size // 2:offset + size // 2 + 512] = bytes(512)
        path = setup.replace(".exe", "-damaged.exe")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def setUp(self):
        self.here = tempfile.mkdtemp(prefix="case-", dir=self.work)
        self.windows_dir = "C:\\Rb Custom\\Demo"
        self.install = os.path.join(self.prefix, "Rb Custom", "Demo")
        for version in ("1.0", "1.1"):
            self.reg("delete", UNINSTALL_KEYS + r"\Rb Demo" + version, "/f")
        for folder in (os.path.join(self.prefix, "Rb Custom"), self.programs_folder()):
            shutil.rmtree(folder, True)
        self.run_quiet(self.setup_10, f'/quiet /dir="{self.windows_dir}"')
        self.before = self.snapshot()
        self.assertIn("old.txt", self.before["files"])
        self.assertEqual(self.before["keys"], ["Rb Demo1.0"])

    # -- the Wine side --

    def reg(self, *args):
        result = subprocess.run([WINE_RUN, "reg", *args], env=self.env.environ(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, text=True)
        return result.returncode, result.stdout

    def product_keys(self):
        code, output = self.reg("query", UNINSTALL_KEYS)
        return sorted(line.strip().rsplit("\\", 1)[1] for line in output.splitlines() if "\\Rb Demo" in line)

    def programs_folder(self):
        return os.path.join(self.prefix, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Rb Company")

    def pending(self):
        """The restart requests the system keeps, as host-visible names."""
        result = subprocess.run([WINE_RUN, HOLD_FILE, "pending"], env=self.env.environ(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout)
        return result.stdout.decode("utf-8").splitlines()

    def snapshot(self):
        """Every file of the installation with its bytes and time, its folders, the entry and the links."""
        files, folders = {}, []
        for directory, dirs, names in os.walk(self.install):
            folders += [os.path.relpath(os.path.join(directory, d), self.install) for d in dirs]
            for name in names:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    files[os.path.relpath(path, self.install).replace(os.sep, "/")] = (f.read(),
                                                                                      os.stat(path).st_mtime_ns)
        code, entry = self.reg("query", UNINSTALL_KEYS + r"\Rb Demo1.0")
        links = sorted(glob.glob(os.path.join(self.programs_folder(), "**", "*.lnk"), recursive=True))
        return {"files": files, "folders": sorted(folders), "keys": self.product_keys(), "entry": entry,
                "links": links}

    def assert_as_before(self):
        after = self.snapshot()
        self.assertEqual(sorted(after["files"]), sorted(self.before["files"]))
        for name, (data, mtime) in self.before["files"].items():
            self.assertEqual(after["files"][name][0], data, name)
            self.assertEqual(after["files"][name][1], mtime, name)
        for part in ("folders", "keys", "entry", "links"):
            self.assertEqual(after[part], self.before[part], part)

    def run_quiet(self, setup, tail, expected_exit=0):
        code, shown = self.ui.run_watched(setup, tail, env=ENVIRONMENT, timeout=180)
        self.assertEqual([w.describe() for w in shown], [], f"a quiet run showed windows ({tail})")
        self.assertEqual(code, expected_exit, tail)

    def log(self, name):
        return os.path.join(self.here, name)

    def installed(self, name):
        return self.windows_dir + "\\" + name

    # -- the cases --

    def test_damaged_second_archive_puts_everything_back(self):
        log = self.log("damaged.log")
        self.run_quiet(self.setup_damaged, f'/quiet /log="{windows_path(log)}"', expected_exit=1603)
        self.assert_as_before()
        lines = log_lines(log)
        # The first archive was placed, the dropped file removed, the new folder made, all before the failure.
        self.assertIn("Placed: " + self.installed("core.dll"), lines)
        self.assertIn("Removed: " + self.installed("old.txt") + " (no longer in the product)", lines)
        self.assertIn("Placed: " + self.installed("data\\a.txt"), lines)
        self.assertIn("Failed: putting back what the run changed", lines)
        for name in ("core.dll", "readme.txt", "old.txt"):
            self.assertIn("Put back: " + self.installed(name), lines)
        self.assertIn("Deleted (new in this run): " + self.installed("data\\a.txt"), lines)
        self.assertIn("Folder removed (new in this run): " + self.installed("data"), lines)
        self.assertIn("Rolled back, 3 files put back, 1 new files deleted", lines)
        self.assertFalse(any(line.startswith(("Shortcut", "Registry", "Uninstaller copy")) for line in
                             lines[lines.index("Phase: feature pass"):]), lines)
        self.assertTrue(lines[-1].startswith("Result: -21, exit code 1603"), lines[-1])

    def test_file_held_open_is_replaced_at_the_restart(self):
        release = os.path.join(self.here, "release")
        holder = self.ui.start(HOLD_FILE, "hold", self.installed("core.dll"), windows_path(release))
        self.addCleanup(self.ui.kill, holder)
        wait_for("the DLL to be held", lambda: "held" in holder.output(), timeout=30)
        dropped = self.ui.start(HOLD_FILE, "hold", self.installed("old.txt"), windows_path(release))
        self.addCleanup(self.ui.kill, dropped)
        wait_for("the dropped file to be held", lambda: "held" in dropped.output(), timeout=30)
        log = self.log("held.log")
        self.run_quiet(self.setup_11, f'/quiet /log="{windows_path(log)}"', expected_exit=3010)

        # The rest of 1.1 is in place; the old DLL stays whole, the new one waits beside it.
        with open(os.path.join(self.install, "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"Read me, 1.1.\r\n")
        self.assertTrue(os.path.exists(os.path.join(self.install, "old.txt")))
        with open(os.path.join(self.install, "core.dll"), "rb") as f:
            self.assertEqual(f.read(), b"MZ core 1.0 " * 400)
        staged = [n for n in os.listdir(self.install) if n.startswith("~vx")]
        self.assertEqual(len(staged), 1, os.listdir(self.install))
        with open(os.path.join(self.install, staged[0]), "rb") as f:
            self.assertEqual(f.read(), b"MZ core 1.1 " * 500)
        pending = self.pending()
        self.assertEqual(len(pending), 4, pending)
        self.assertTrue(pending[0].endswith(self.installed("old.txt")), pending)
        self.assertEqual(pending[1], "")
        self.assertTrue(pending[2].endswith(self.installed(staged[0])), pending)
        self.assertTrue(pending[3].endswith(self.installed("core.dll")), pending)
        self.assertEqual(self.product_keys(), ["Rb Demo1.1"])
        lines = log_lines(log)
        self.assertIn("In use, removed at the restart: " + self.installed("old.txt") + " (no longer in the product)",
                      lines)
        self.assertIn("In use, placed beside it for the restart: " + self.installed("core.dll"), lines)
        self.assertIn("Scheduled for the restart: " + self.installed("core.dll") + " (replaced)", lines)
        self.assertEqual(lines[-1], "Installation done, a restart is needed: exit code 3010")

        # The program ends, the machine restarts: the new DLL takes the old one's place.
        write(release, b"")
        self.assertEqual(self.ui.wait_exit(holder, timeout=30), 0)
        self.assertEqual(self.ui.wait_exit(dropped, timeout=30), 0)
        subprocess.run([WINE_RUN, "wineboot", "-r"], env=self.env.environ(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=120, check=True)
        with open(os.path.join(self.install, "core.dll"), "rb") as f:
            self.assertEqual(f.read(), b"MZ core 1.1 " * 500)
        self.assertFalse(os.path.exists(os.path.join(self.install, "old.txt")))
        self.assertEqual([n for n in os.listdir(self.install) if n.startswith("~vx")], [])
        self.assertEqual(self.pending(), [])

        # Uninstalled while the program runs: everything else goes, the program at the restart.
        holder = self.ui.start(HOLD_FILE, "hold", self.installed("rb.exe"), windows_path(release + "2"))
        self.addCleanup(self.ui.kill, holder)
        wait_for("the program to be held", lambda: "held" in holder.output(), timeout=30)
        command = self.reg("query", UNINSTALL_KEYS + r"\Rb Demo1.1", "/v", "QuietUninstallString")[1]
        program, tail = re.search(r'REG_SZ\s+"([^"]+)" (.*)$', command, re.M).groups()
        log = self.log("uninstall.log")
        self.run_quiet(program, f'{tail.rstrip()} /log="{windows_path(log)}"', expected_exit=3010)
        self.assertEqual(sorted(os.listdir(self.install)), ["rb.exe"])
        self.assertEqual(self.product_keys(), [])
        pending = self.pending()
        self.assertEqual(len(pending), 2, pending)
        self.assertTrue(pending[0].endswith(self.installed("rb.exe")), pending)
        self.assertEqual(pending[1], "")
        lines = log_lines(log)
        self.assertIn("In use, removed at the restart: " + self.installed("rb.exe"), lines)
        self.assertIn("Scheduled for the restart: " + self.installed("rb.exe") + " (deleted)", lines)
        self.assertEqual(lines[-1], "Uninstallation done, a restart is needed: exit code 3010")
        write(release + "2", b"")
        self.assertEqual(self.ui.wait_exit(holder, timeout=30), 0)
        subprocess.run([WINE_RUN, "wineboot", "-r"], env=self.env.environ(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=120, check=True)
        self.assertEqual(os.listdir(self.install), [])

    def test_cancel_in_the_progress_window_puts_everything_back(self):
        log = self.log("cancelled.log")
        process = self.ui.start(self.setup_many, tail=f'/log="{windows_path(log)}"', env=ENVIRONMENT)
        self.addCleanup(self.ui.kill, process)
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.wait_control(dialog, IDOK, "be enabled", lambda c: c.enabled, timeout=60)
        self.ui.click(self.ui.controls(dialog).control(IDOK))
        progress = self.ui.wait_window(title_startswith="Installing Rb Demo 1.1", pid=process.pid, timeout=60)
        data = os.path.join(self.install, "data")
        wait_for("data files to be placed", lambda: os.path.isdir(data) and len(os.listdir(data)) >= 5,
                 timeout=60, interval=0.02)
        self.ui.close_window(progress)
        self.assertEqual(self.ui.answer_message_box("Yes", pid=process.pid, timeout=30).message,
                         "Do you really want to cancel installation ?")
        self.assertEqual(self.ui.wait_exit(process, timeout=120), 1602)
        self.assert_as_before()
        lines = log_lines(log)
        self.assertIn("Cancelled: putting back what the run changed", lines)
        self.assertIn("Put back: " + self.installed("core.dll"), lines)
        rolled = [line for line in lines if line.startswith("Rolled back, 3 files put back, ")]
        self.assertEqual(len(rolled), 1, lines)
        deleted = int(re.match(r"Rolled back, 3 files put back, (\d+) new files deleted$", rolled[0]).group(1))
        self.assertGreaterEqual(deleted, 5)
        self.assertLess(deleted, 3001, "the cancel stops the pass before its last file")
        self.assertEqual(lines[-1], "Cancelled by the user, everything put back: exit code 1602")

    def unix_pid(self, setup):
        """The host process of a Windows program Wine runs: its command line starts with the program's path
        (a Windows one when another Windows program started it, else as given to wine)."""
        name = os.path.basename(setup).encode()
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    first = f.read().split(b"\0")[0]
            except OSError:
                continue
            if first.endswith((b"\\" + name, b"/" + name)):
                return int(pid)
        return None

    def test_killed_while_writing_a_new_file_is_completed_by_the_next_run(self):
        # Started without waiting for it to be ready: a quiet run has no window
        # to wait for, and the watch must begin before the writing does.
        process = subprocess.Popen([WINE_RUN, self.setup_big, "/quiet"], env={**self.env.environ(), **ENVIRONMENT},
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait, 60)
        self.addCleanup(process.kill)
        pid = wait_for("the setup's host process", lambda: self.unix_pid(self.setup_big), timeout=60, interval=0.001)
        big = os.path.join(self.install, "data", "big.bin")

        def partly_written():
            try:
                return 0 < os.stat(big).st_size < BIG_SIZE
            except OSError:
                return False

        wait_for("big.bin to be under way", partly_written, timeout=120, interval=0.001)
        # A crash: no step of the setup runs after this.
        os.kill(pid, signal.SIGKILL)
        self.assertIsNotNone(process.wait(timeout=30))
        self.assertLess(os.stat(big).st_size, BIG_SIZE)
        # The old files it replaced or dropped before were kept aside, never deleted.
        left = sorted(n for n in os.listdir(self.install) if n.startswith("~vx"))
        self.assertEqual(len(left), 3, os.listdir(self.install))

        log = self.log("after-kill.log")
        self.run_quiet(self.setup_big, f'/quiet /log="{windows_path(log)}"')
        with open(big, "rb") as f, open(os.path.join(self.work, "product-1.1-0-" + str(BIG_SIZE), "data", "big.bin"),
                                        "rb") as source:
            self.assertTrue(f.read() == source.read(), "big.bin is the package's")
        lines = log_lines(log)
        self.assertIn("Placed: " + self.installed("data\\big.bin"), lines)
        for name in left:
            self.assertIn("Left by an interrupted run, deleted: " + self.installed(name), lines)
        self.assertEqual([n for _, _, names in os.walk(self.install) for n in names if n.startswith("~vx")], [])
        self.assertEqual(self.product_keys(), ["Rb Demo1.1"])


if __name__ == "__main__":
    unittest.main()
