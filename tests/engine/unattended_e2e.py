"""Unattended runs of the real setup under Wine, as deployment tools start it:
/quiet with the package's defaults into the record's directory and with a
chosen directory, language and features; a second run that places nothing;
/passive; the registered QuietUninstallString run as stored; /help; and every
exit code, read whole by the UI driver on the Windows side, through the
relaunch from the temporary directory. The driver looks at the windows of the
setup and of every process it starts every 10 ms for the whole run, so a
quiet run that showed any window would be caught."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from voxa_e2e import WINE_RUN, HarnessError, WineTestCase, windows_path, log_lines

EXAMPLE = os.environ["VOXA_EXAMPLE_PACKAGE"]
SOURCES = os.environ["VOXA_EXAMPLE_DIR"]
VOXAPACK = os.environ["VOXA_VOXAPACK"]
STUB = os.environ["VOXA_STUB"]
UNICOWS = os.environ["VOXA_UNICOWS"]

ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8", "TZ": "UTC"}
UNINSTALL_KEYS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
EXAMPLE_KEY = UNINSTALL_KEYS + r"\Voxa Demo1.0"
PROGRESS_TEMPLATE_TITLE = "VOXA setup - 1.000"

# The example's default features (Program, Samples) by installed path, from their sources.
DEFAULT_FILES = {"demo.exe": "bin/demo.exe", "readme.txt": "files/en/readme.txt",
                 "tools/firstrun.exe": "bin/firstrun.exe",
                 **{f"samples/sample{i}.txt": f"samples/sample{i}.txt" for i in range(1, 5)}}
# Program and Documentation, in French.
FRENCH_FILES = {"demo.exe": "bin/demo.exe", "readme.txt": "files/fr/readme.txt",
                "tools/firstrun.exe": "bin/firstrun.exe", "docs/manual.txt": "docs/manual.txt",
                "docs/guide/start.txt": "docs/guide/start.txt"}
# What the product itself leaves beside its files: the uninstaller copy, the
# two records, and the output of the program run after installation.
BESIDE = {"voxasetup.exe", "instinfo.txt", "filelist.zip", "firstrun.log"}

# A small product of our own: three plain files, a second feature flagged to
# need a restart after installing, and nothing replaced always, so that a
# second run has nothing at all to place.
PRODUCT = """
[product]
name = "Quiet Check"
version = "2.0"
company = "Deploy Tests"
directory = '<ProgramFiles>\\Quiet Check'
languages = ["English"]

[[feature]]
name = "Core"
required = true
  [[feature.files]]
  source = "core/*.txt"

[[feature]]
name = "Driver"
restart_after_install = true
  [[feature.files]]
  source = "driver/driver.txt"
"""
PRODUCT_KEY = UNINSTALL_KEYS + r"\Quiet Check2.0"
CORE_FILES = ["one.txt", "two.txt", "three.txt"]


def host_path(windows):
    assert windows[:3].upper() == "Z:\\", windows
    return windows[2:].replace("\\", "/")


def tree(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder).replace(os.sep, "/")
                  for d, dirs, files in os.walk(folder) for n in files)


def logged(lines, kind):
    """The paths of the log lines "KIND: path", in lower case (Windows paths are case-blind)."""
    return sorted(line[len(kind) + 2:].lower() for line in lines if line.startswith(kind + ": "))


def windows_paths(directory, names):
    """The Windows paths of the names (with "/") under a Windows directory, in lower case."""
    return sorted((directory + "\\" + name.replace("/", "\\")).lower() for name in names)


class UnattendedTest(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="unattended-e2e-", dir=cls.env.tree)
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        source = os.path.join(cls.work, "product")
        for folder, names in (("core", CORE_FILES), ("driver", ["driver.txt"])):
            os.makedirs(os.path.join(source, folder))
            for name in names:
                with open(os.path.join(source, folder, name), "w") as f:
                    f.write(f"{folder}/{name}\n" * 50)
        description = os.path.join(source, "product.toml")
        with open(description, "w") as f:
            f.write(PRODUCT)
        cls.product = os.path.join(cls.work, "quiet-check.exe")
        subprocess.run([VOXAPACK, "build", description, "-o", cls.product, "--stub", STUB, "--unicows", UNICOWS,
                        "--no-progress"], check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        cls.prefix = os.path.join(cls.env.state, "prefix", "drive_c")

    def setUp(self):
        self.here = tempfile.mkdtemp(prefix="case-", dir=self.work)
        for key in (EXAMPLE_KEY, PRODUCT_KEY):
            self.reg("delete", key, "/f")
        for folder in ("Voxa Demo", "Quiet Check"):
            shutil.rmtree(os.path.join(self.prefix, "Program Files", folder), True)

    def reg(self, *args):
        result = subprocess.run([WINE_RUN, "reg", *args], env=self.env.environ(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, text=True)
        return result.returncode, result.stdout

    def key_value(self, key, name):
        code, output = self.reg("query", key, "/v", name)
        if code != 0:
            return None
        match = re.search(r"^\s+" + re.escape(name) + r"\s+REG_\w+\s+(.*)$", output, re.M)
        return match.group(1).rstrip("\r") if match else None

    def run_setup(self, setup, tail, timeout=180):
        """Runs the setup to its end; (exit code, windows that were ever visible)."""
        return self.ui.run_watched(setup, tail, env=ENVIRONMENT, timeout=timeout)

    def run_quiet(self, setup, tail, expected_exit=0):
        code, shown = self.run_setup(setup, tail)
        self.assertEqual([w.describe() for w in shown], [], f"a quiet run showed windows ({tail})")
        self.assertEqual(code, expected_exit, tail)

    def log_path(self, name):
        return os.path.join(self.here, name)

    def record_directory(self, folder):
        return os.path.join(self.prefix, "Program Files", folder)

    @staticmethod
    def record_windows_directory(folder):
        return "C:\\Program Files\\" + folder

    def check_files(self, directory, expected):
        self.assertEqual(tree(directory), sorted(set(expected) | BESIDE))
        for installed, source in expected.items():
            with open(os.path.join(directory, installed), "rb") as a, open(os.path.join(SOURCES, source), "rb") as b:
                self.assertEqual(a.read(), b.read(), installed)

    def quiet_uninstall(self, key):
        """Runs the stored QuietUninstallString exactly as stored."""
        command = self.key_value(key, "QuietUninstallString")
        match = re.match(r'^"([^"]+)" (/uninstall=\d+,"[^"]+" /quiet)$', command or "")
        self.assertIsNotNone(match, command)
        program, tail = match.groups()
        self.run_quiet(program, tail)
        return program

    # -- installations --

    def test_quiet_defaults_into_the_records_directory_then_quiet_uninstall(self):
        log = self.log_path("install.log")
        self.run_quiet(EXAMPLE, f'/quiet /log="{windows_path(log)}"')
        directory = self.record_directory("Voxa Demo")
        self.check_files(directory, DEFAULT_FILES)
        lines = log_lines(log, "latin-1")
        self.assertEqual(logged(lines, "Placed"), windows_paths(self.record_windows_directory("Voxa Demo"), DEFAULT_FILES))
        self.assertIn("Installation done: exit code 0", lines)
        self.assertTrue(any(re.fullmatch(r"Ran firstrun\.exe .* \(exit code 0\)", line) for line in lines), lines)
        quiet = [line for line in lines if "QuietUninstallString = " in line]
        self.assertEqual(len(quiet), 1, lines)

        # Every file goes, the directory with them, and the entry. The run-after-install
        # program's output is not the product's: removed first, or it would keep the directory.
        os.remove(os.path.join(directory, "firstrun.log"))
        program = self.quiet_uninstall(EXAMPLE_KEY)
        self.assertTrue(program.lower().startswith("c:\\program files\\voxa demo\\"), program)
        self.assertFalse(os.path.exists(directory), tree(directory) if os.path.exists(directory) else "")
        self.assertIsNone(self.key_value(EXAMPLE_KEY, "DisplayName"))

    def test_quiet_french_with_a_directory_and_chosen_features(self):
        target = os.path.join(self.here, "Voxa FR")
        log = self.log_path("fr.log")
        self.run_quiet(EXAMPLE, f'/QUIET /dir="{windows_path(target)}" /lang=FR /features=0,Documentation '
                                f'/log="{windows_path(log)}"')
        self.check_files(target, FRENCH_FILES)
        self.assertEqual(logged(log_lines(log, "latin-1"), "Placed"), windows_paths(windows_path(target), FRENCH_FILES))
        self.assertEqual(self.key_value(EXAMPLE_KEY, "QuietUninstallString"),
                         f'"{windows_path(target)}\\voxasetup.exe" /uninstall=5,"{windows_path(target)}" /quiet')
        os.remove(os.path.join(target, "firstrun.log"))
        self.quiet_uninstall(EXAMPLE_KEY)
        self.assertFalse(os.path.exists(target), tree(target) if os.path.exists(target) else "")

    def test_second_quiet_run_places_nothing(self):
        first, second = self.log_path("first.log"), self.log_path("second.log")
        self.run_quiet(self.product, f'/quiet /log="{windows_path(first)}"')
        directory = self.record_directory("Quiet Check")
        expected = windows_paths(self.record_windows_directory("Quiet Check"), CORE_FILES)
        self.assertEqual(logged(log_lines(first, "latin-1"), "Placed"), expected)
        times = {n: os.stat(os.path.join(directory, n)).st_mtime_ns for n in CORE_FILES}
        self.run_quiet(self.product, f'/quiet /log="{windows_path(second)}"')
        lines = log_lines(second, "latin-1")
        self.assertEqual(logged(lines, "Placed"), [])
        self.assertEqual(logged(lines, "Up to date"), expected)
        self.assertFalse(any(line.startswith("Archive obtained") for line in lines), lines)
        self.assertEqual({n: os.stat(os.path.join(directory, n)).st_mtime_ns for n in CORE_FILES}, times)

    def test_quiet_runs_load_no_window_shell_or_internet_library(self):
        # Those libraries are loaded on first use; a quiet run, the first and
        # the one with nothing to do, needs none of them.
        target = os.path.join(self.here, "Quiet Check")
        for run in ("first", "again"):
            result = subprocess.run([WINE_RUN, self.product, "/quiet", f"/dir={windows_path(target)}"],
                                    env={**self.env.environ(), **ENVIRONMENT, "WINEDEBUG": "+pid,+loaddll"},
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=180, text=True, errors="replace")
            self.assertEqual(result.returncode, 0, result.stdout[-2000:])
            loads = re.findall(r'^([0-9a-f]+):[0-9a-f]+:trace:loaddll:\w+ Loaded L"([^"]+)"', result.stdout, re.M)
            setups = {pid for pid, path in loads
                      if path.lower().endswith(("\\quiet-check.exe", "\\voxasetup.exe"))}
            self.assertTrue(setups, result.stdout[-2000:])
            loaded = {path.rsplit("\\", 1)[-1].lower() for pid, path in loads if pid in setups}
            self.assertEqual(loaded & {"user32.dll", "gdi32.dll", "comctl32.dll", "shell32.dll", "ole32.dll",
                                       "wininet.dll"}, set(), f"{run}: {sorted(loaded)}")
        self.assertEqual(tree(target), sorted(CORE_FILES + ["voxasetup.exe", "instinfo.txt", "filelist.zip"]))

    def test_passive_shows_the_progress_window_only(self):
        log = self.log_path("passive.log")
        code, shown = self.run_setup(self.product, f'/passive /log="{windows_path(log)}"')
        self.assertEqual(code, 0)
        self.assertEqual(len(shown), 1, [w.describe() for w in shown])
        self.assertEqual(shown[0].cls, "#32770")
        # Seen first with the template's caption or the product's, which may be in the middle of being set.
        # A window first seen as the run ends may be hidden and have no caption left by the time its caption
        # is read (its visibility is read after it).
        self.assertTrue(not shown[0].visible or any(caption.startswith(shown[0].text) for caption in (
            PROGRESS_TEMPLATE_TITLE, "Installing Quiet Check 2.0 (c) Deploy Tests")) and shown[0].text, shown[0].data)
        self.assertEqual(tree(self.record_directory("Quiet Check")), sorted(CORE_FILES + ["filelist.zip",
                                                                                          "instinfo.txt",
                                                                                          "voxasetup.exe"]))

    # -- exit codes --

    def test_restart_needed_with_norestart_is_3010(self):
        for tail in ("/passive /norestart /features=Driver", "/quiet /features=1"):
            # Only a file placed asks for the restart: each run starts from nothing installed.
            self.reg("delete", PRODUCT_KEY, "/f")
            shutil.rmtree(self.record_directory("Quiet Check"), True)
            code, shown = self.run_setup(self.product, tail)
            self.assertEqual(code, 3010, tail)
            # The restart prompt is never shown: at most the passive progress window.
            self.assertEqual([w.cls for w in shown], ["#32770"] if tail.startswith("/passive") else [], tail)
            self.assertTrue(os.path.exists(os.path.join(self.record_directory("Quiet Check"), "driver.txt")))

    def test_package_failing_mid_way_is_1603(self):
        # The Driver archive's bytes are zeroed: Core is placed, then the run fails.
        with open(self.product, "rb") as f:
            data = bytearray(f.read())
        listing = subprocess.run([VOXAPACK, "list", self.product], check=True, stdout=subprocess.PIPE,
                                 text=True).stdout
        for line in listing.splitlines():
            fields = line.split("\t")
            if len(fields) >= 4 and fields[3] == "1-0.zip":
                offset, size = int(fields[1]), int(fields[2])
        data[offset:offset + size] = bytes(size)
        broken = os.path.join(self.here, "broken.exe")
        with open(broken, "wb") as f:
            f.write(data)
        log = self.log_path("broken.log")
        self.run_quiet(broken, f'/quiet /features=1 /log="{windows_path(log)}"', expected_exit=1603)
        lines = log_lines(log, "latin-1")
        self.assertEqual(len(logged(lines, "Placed")), len(CORE_FILES))
        self.assertTrue(any(line.startswith("Error: ") for line in lines), lines)
        self.assertIn(", exit code 1603", lines[-1])
        self.assertIsNone(self.key_value(PRODUCT_KEY, "DisplayName"))

    def test_invalid_command_lines_are_1639_before_anything_is_done(self):
        missing_folder = windows_path(os.path.join(self.here, "no such folder", "x.log"))
        for tail in ("/quiet /lang=GE", "/quiet /features=7", "/quiet /features=Nothing", '/quiet /dir="relative\\dir"',
                     "/quiet /bogus", "/bogus /quiet", "/quiet /lang=", f'/quiet /log="{missing_folder}"'):
            self.run_quiet(EXAMPLE, tail, expected_exit=1639)
            self.assertFalse(os.path.exists(self.record_directory("Voxa Demo")), tail)
            self.assertIsNone(self.key_value(EXAMPLE_KEY, "DisplayName"), tail)
        log = self.log_path("lang.log")
        self.run_quiet(EXAMPLE, f'/quiet /lang=GE /log="{windows_path(log)}"', expected_exit=1639)
        self.assertIn("Invalid command line: /lang=GE: the product does not offer this language", log_lines(log, "latin-1"))
        # A switch the setup does not know is found before anything runs; the log still says so.
        log = self.log_path("bogus.log")
        self.run_quiet(EXAMPLE, f'/quiet /bogus /log="{windows_path(log)}"', expected_exit=1639)
        self.assertEqual(log_lines(log, "latin-1")[1:], ["Invalid command line: unknown switch: /bogus",
                                              "Nothing done: exit code 1639"])

    def test_unknown_switch_without_quiet_names_it_in_a_box(self):
        process = self.ui.start(EXAMPLE, "/passiv", env=ENVIRONMENT)
        self.addCleanup(self.ui.kill, process)
        box = self.ui.answer_message_box("OK", pid=process.pid, timeout=60)
        self.assertEqual(box.message, "Invalid command line: unknown switch: /passiv")
        self.assertEqual(self.ui.wait_exit(process, timeout=60), 1639)

    def test_help_lists_the_switches_and_exits_0(self):
        self.run_quiet(EXAMPLE, "/? /quiet")
        process = self.ui.start(EXAMPLE, "/help", env=ENVIRONMENT)
        self.addCleanup(self.ui.kill, process)
        box = self.ui.answer_message_box("OK", pid=process.pid, timeout=60)
        for switch in ("/quiet", "/passive", "/dir=", "/lang=", "/features=", "/log=", "/norestart", "3010", "1639"):
            self.assertIn(switch, box.message)
        self.assertEqual(self.ui.wait_exit(process, timeout=60), 0)

    def test_cancel_is_1602(self):
        process = self.ui.start(EXAMPLE, env=ENVIRONMENT)
        self.addCleanup(self.ui.kill, process)
        self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        progress = [w for w in self.ui.windows(pid=process.pid) if w.visible and w.text.startswith("Installing ")]
        self.assertEqual(len(progress), 1)
        self.ui.close_window(progress[0])
        box = self.ui.answer_message_box("Yes", pid=process.pid, timeout=60)
        self.assertEqual(box.message, "Do you really want to cancel installation ?")
        self.assertEqual(self.ui.wait_exit(process, timeout=60), 1602)


if __name__ == "__main__":
    unittest.main()
