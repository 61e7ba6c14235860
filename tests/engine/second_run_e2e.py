"""The second run of the real setup under Wine, on a product built by voxapack
at test time in two versions: two programs, a DLL, a docs tree with a cp1252
name, a default feature left out, an optional feature taken, French. Built
once; the cases run in sequence on one machine:

  1.0 with /quiet into a directory of the user's, in French, with the optional
  feature; 1.1 started interactively while a second run is attempted (1618,
  quietly and with its box), its options dialog starting from the
  installation (directory, language, features, real statuses), then
  cancelled (1602); 1.1 with /quiet alone (same directory, features and
  language kept, changed and new files placed, the dropped file gone, one
  entry, the shortcuts of what went removed); the stored QuietUninstallString
  (nothing left: files, directory, entry, links). Every exit code is read
  whole by the UI driver; every log line carries its time."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from voxa_e2e import WINE_RUN, WineTestCase, wait_for, windows_path, log_lines

SOURCES = os.environ["VOXA_EXAMPLE_DIR"]
VOXAPACK = os.environ["VOXA_VOXAPACK"]
STUB = os.environ["VOXA_STUB"]
UNICOWS = os.environ["VOXA_UNICOWS"]

ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8", "TZ": "UTC"}
UNINSTALL_KEYS = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
KEY_10 = UNINSTALL_KEYS + r"\Upg Demo1.0"
KEY_11 = UNINSTALL_KEYS + r"\Upg Demo1.1"
DIRECTORY, LANGUAGE, LIST = 1005, 1011, 1006
SELECTED, NOT_SELECTED, REQUIRED = 0, 1, 2
# A fixed source time (even seconds, as archives keep them); the 1.1 program a day newer.
SOURCE_TIME = 1700000000
NEWER_TIME = SOURCE_TIME + 86400
GUIDE = "Démarrage rapide.txt"  # in cp1252 inside the package

PRODUCT = """
[product]
name = "Upg Demo"
version = "{version}"
company = "Société Upg"
directory = '<ProgramFiles>\\Upg Demo'
languages = ["English", "French"]

[[feature]]
name = {{ English = "Program", French = "Programme" }}
required = true
  [[feature.files]]
  source = "bin/upg.exe"
  [feature.files.shortcut]
  name = {{ English = "Upg Demo", French = "Démo Upg" }}
  folder = "Upg Company"
  subfolder = "Upg Demo"
  programs_menu = true
  desktop = true
  [[feature.files]]
  source = "bin/helper.exe"
  destination = '<InstallDir>\\tools'
  [[feature.files]]
  source = "bin/core.dll"
  [[feature.files]]
  source = "files/en/readme.txt"
  languages = ["English"]
  [[feature.files]]
  source = "files/fr/readme.txt"
  languages = ["French"]
  [[feature.files]]
  source = "docs"
  destination = '<InstallDir>\\docs'
{dropped}
[[feature]]
name = "Documentation"
selected = true
  [[feature.files]]
  source = "manual/manual.txt"

[[feature]]
name = {{ English = "Extras", French = "Suppléments" }}
  [[feature.files]]
  source = "extras/extra.txt"
  [feature.files.shortcut]
  name = {{ English = "Upg Extra", French = "Upg Supplément" }}
  folder = "Upg Company"
  subfolder = "Upg Demo"
  programs_menu = true
{news}"""
DROPPED = """  [[feature.files]]
  source = "old.txt"
  [feature.files.shortcut]
  name = "Upg Old"
  folder = "Upg Company"
  subfolder = "Upg Demo"
  programs_menu = true
"""
NEWS = """
[[feature]]
name = "News"
selected = true
  [[feature.files]]
  source = "news/new.txt"
"""

# Installed path -> source path, for 1.0 in French with Program and Extras.
INSTALLED_10 = {"upg.exe": "bin/upg.exe", "tools/helper.exe": "bin/helper.exe", "core.dll": "bin/core.dll",
                "readme.txt": "files/fr/readme.txt", "docs/index.txt": "docs/index.txt",
                f"docs/guide/{GUIDE}": f"docs/guide/{GUIDE}", "old.txt": "old.txt", "extra.txt": "extras/extra.txt"}
INSTALLED_11 = {**{k: v for k, v in INSTALLED_10.items() if k != "old.txt"}, "new.txt": "news/new.txt"}
RECORDS = {"voxasetup.exe", "instinfo.txt", "filelist.zip"}


def write(path, data, mtime=SOURCE_TIME):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def tree(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder).replace(os.sep, "/")
                  for d, dirs, files in os.walk(folder) for n in files)


class SecondRunTest(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="second-run-e2e-", dir=cls.env.tree)
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.prefix = os.path.join(cls.env.state, "prefix", "drive_c")
        cls.sources = os.path.join(cls.work, "product")
        cls.setup_10 = cls.build("1.0")
        cls.setup_11 = cls.build("1.1")

    @classmethod
    def build(cls, version):
        """The product's setup at that version; its sources are rewritten to that version first."""
        src = cls.sources
        with open(os.path.join(SOURCES, "bin", "demo.exe"), "rb") as f:
            write(os.path.join(src, "bin", "upg.exe"), f.read())
        with open(os.path.join(SOURCES, "bin", "firstrun.exe"), "rb") as f:
            helper = f.read()
        if version == "1.0":
            write(os.path.join(src, "bin", "helper.exe"), helper)
            write(os.path.join(src, "old.txt"), b"dropped by 1.1\r\n")
        else:
            # The same program with a trailer: other bytes, a newer time.
            write(os.path.join(src, "bin", "helper.exe"), helper + b"\0version 1.1\0", NEWER_TIME)
            os.remove(os.path.join(src, "old.txt"))
            write(os.path.join(src, "news", "new.txt"), b"new in 1.1\r\n")
        write(os.path.join(src, "bin", "core.dll"), b"MZ" + b"core library " * 300)
        write(os.path.join(src, "files", "en", "readme.txt"), b"Read me.\r\n")
        write(os.path.join(src, "files", "fr", "readme.txt"), "Lisez-moi, s'il vous plaît.\r\n".encode("cp1252"))
        write(os.path.join(src, "docs", "index.txt"), b"Index\r\n")
        write(os.path.join(src, "docs", "guide", GUIDE), "Démarrage\r\n".encode("cp1252"))
        write(os.path.join(src, "manual", "manual.txt"), b"Manual\r\n")
        write(os.path.join(src, "extras", "extra.txt"), b"Extra\r\n")
        description = os.path.join(src, f"product-{version}.toml")
        with open(description, "w", encoding="utf-8") as f:
            f.write(PRODUCT.format(version=version, dropped=DROPPED if version == "1.0" else "",
                                   news=NEWS if version == "1.1" else ""))
        setup = os.path.join(cls.work, f"upg-{version}.exe")
        subprocess.run([VOXAPACK, "build", description, "-o", setup, "--stub", STUB, "--unicows", UNICOWS,
                        "--no-progress"], check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return setup

    def setUp(self):
        self.here = tempfile.mkdtemp(prefix="case-", dir=self.work)
        # The directory of the user's choice, with a blank, on C:.
        self.windows_dir = "C:\\Upg Custom\\Demo"
        self.install = os.path.join(self.prefix, "Upg Custom", "Demo")
        for key in (KEY_10, KEY_11):
            self.reg("delete", key, "/f")
        for folder in (os.path.join(self.prefix, "Upg Custom"), os.path.join(self.prefix, "Program Files", "Upg Demo"),
                       self.programs_folder()):
            shutil.rmtree(folder, True)
        for link in self.desktop_links():
            os.remove(link)
        # What a run another test ended by force left: each run's own working directory goes only with its end.
        for old in self.working_directories():
            shutil.rmtree(old, ignore_errors=True)

    # -- the Wine side --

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

    def product_keys(self):
        code, output = self.reg("query", UNINSTALL_KEYS)
        return sorted(line.strip().rsplit("\\", 1)[1] for line in output.splitlines() if "\\Upg Demo" in line)

    def programs_folder(self):
        return os.path.join(self.prefix, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Upg Company")

    def menu_links(self):
        return sorted(os.path.basename(p) for p in glob.glob(os.path.join(self.programs_folder(), "*", "*.lnk")))

    def desktop_links(self):
        return sorted(glob.glob(os.path.join(self.prefix, "users", "*", "Desktop", "*Upg*.lnk")))

    def working_directories(self):
        return glob.glob(os.path.join(self.prefix, "users", "*", "Temp", "voxasetup-*"))

    def run_quiet(self, setup, tail, expected_exit=0):
        code, shown = self.ui.run_watched(setup, tail, env=ENVIRONMENT, timeout=180)
        self.assertEqual([w.describe() for w in shown], [], f"a quiet run showed windows ({tail})")
        self.assertEqual(code, expected_exit, tail)

    def start(self, setup):
        process = self.ui.start(setup, env=ENVIRONMENT)
        self.addCleanup(self.ui.kill, process)
        return process

    def log(self, name):
        return os.path.join(self.here, name)

    def check_files(self, expected, extra=()):
        """The installation holds exactly these files (and `extra`) besides its records, as their sources."""
        self.assertEqual(tree(self.install), sorted(set(expected) | set(extra) | RECORDS))
        for installed, source in expected.items():
            with open(os.path.join(self.install, installed), "rb") as a, \
                    open(os.path.join(self.sources, source), "rb") as b:
                self.assertEqual(a.read(), b.read(), installed)

    # -- the cycle --

    def test_upgrade_cycle(self):
        self.install_10()
        self.second_run_while_the_first_is_open_then_cancel()
        self.quiet_upgrade()
        self.quiet_uninstall()

    def install_10(self):
        log = self.log("1.0.log")
        self.run_quiet(self.setup_10, f'/quiet /dir="{self.windows_dir}" /lang=FR /features=0,Extras '
                                      f'/log="{windows_path(log)}"')
        # The sources hold 1.1 by now: the two files that differ are compared with what 1.0 had.
        self.check_files({k: v for k, v in INSTALLED_10.items() if k not in ("tools/helper.exe", "old.txt")},
                         extra={"tools/helper.exe", "old.txt"})
        with open(os.path.join(SOURCES, "bin", "firstrun.exe"), "rb") as f:
            self.helper_10 = f.read()
        with open(os.path.join(self.install, "tools", "helper.exe"), "rb") as f:
            self.assertEqual(f.read(), self.helper_10)
        with open(os.path.join(self.install, "old.txt"), "rb") as f:
            self.assertEqual(f.read(), b"dropped by 1.1\r\n")
        self.assertEqual(self.product_keys(), ["Upg Demo1.0"])
        self.assertIn("/uninstall=5,", self.key_value(KEY_10, "UninstallString"))
        self.assertEqual(self.menu_links(), ["Démo Upg.lnk", "Upg Old.lnk", "Upg Supplément.lnk"])
        self.assertEqual([os.path.basename(p) for p in self.desktop_links()], ["Démo Upg.lnk"])
        lines = log_lines(log)
        self.assertTrue(any(line.startswith("Shortcut created: ") and line.endswith("Démo Upg.lnk -> " +
                            self.windows_dir + "\\upg.exe") for line in lines), lines)
        self.assertEqual(self.working_directories(), [])

    def second_run_while_the_first_is_open_then_cancel(self):
        first = self.start(self.setup_11)
        dialog = self.ui.wait_window(title="Installation options", pid=first.pid, timeout=60)
        # The first run holds its own working directory while it runs.
        self.assertEqual(len(self.working_directories()), 1)
        self.assertIn("unicows.dll", os.listdir(self.working_directories()[0]))

        # A second run, quiet and interactive: another installation is in progress.
        log = self.log("second.log")
        self.run_quiet(self.setup_11, f'/quiet /log="{windows_path(log)}"', expected_exit=1618)
        self.assertEqual(log_lines(log)[-1], "Another installation is in progress: exit code 1618")
        second = self.start(self.setup_11)
        box = self.ui.message_box(pid=second.pid, timeout=60)
        self.assertEqual(box.message, "Another installation is in progress. Please wait until it has finished, "
                                      "then run this setup again.")
        self.ui.answer_message_box("OK", pid=second.pid)
        self.assertEqual(self.ui.wait_exit(second, timeout=60), 1618)

        # The dialog starts from the installation: its directory, French, its
        # features (Documentation stays out, the new News is in) and the real statuses.
        expected = ["Must be updated", "Not yet installed", "Up to date", "Not yet installed"]
        rows = self.ui.wait_control(dialog, LIST, f"show {expected}",
                                    lambda c: [row["texts"][2] for row in c.rows] == expected, timeout=60).rows
        self.assertEqual([row["image"] for row in rows], [REQUIRED, NOT_SELECTED, SELECTED, SELECTED])
        self.assertEqual([row["texts"][0] for row in rows], ["Programme", "Documentation", "Suppléments", "News"])
        snap = self.ui.controls(dialog)
        self.assertEqual(snap.text_of(DIRECTORY), self.windows_dir)
        combo = snap.control(LANGUAGE, "ComboBoxEx32")
        self.assertEqual(combo.items[combo.selected_index]["data"], 1, "French preselected")

        # Cancel confirmed: 1602, nothing changed, the working directory gone.
        self.ui.close_window(dialog)
        self.assertEqual(self.ui.answer_message_box("Yes", pid=first.pid, timeout=30).message,
                         "Do you really want to cancel installation ?")
        self.assertEqual(self.ui.answer_message_box("OK", pid=first.pid, timeout=30).message,
                         "Installation aborted by user.- -14")
        self.assertEqual(self.ui.wait_exit(first, timeout=60), 1602)
        wait_for("the cancelled run's working directory to go", lambda: self.working_directories() == [], timeout=30)
        self.assertEqual(self.product_keys(), ["Upg Demo1.0"])
        self.assertIn("old.txt", tree(self.install))

    def quiet_upgrade(self):
        log = self.log("1.1.log")
        self.run_quiet(self.setup_11, f'/quiet /log="{windows_path(log)}"')
        # Same directory, French, Extras kept and News added; the program replaced, the dropped file gone.
        self.assertFalse(os.path.exists(os.path.join(self.prefix, "Program Files", "Upg Demo")))
        self.check_files(INSTALLED_11)
        with open(os.path.join(self.install, "tools", "helper.exe"), "rb") as f:
            self.assertEqual(f.read(), self.helper_10 + b"\0version 1.1\0")
        self.assertEqual(self.product_keys(), ["Upg Demo1.1"])
        command = self.key_value(KEY_11, "QuietUninstallString")
        self.assertEqual(command, f'"{self.windows_dir}\\voxasetup.exe" /uninstall=5,"{self.windows_dir}" /quiet')
        self.assertEqual(self.key_value(KEY_11, "InstallLocation"), self.windows_dir)
        # The dropped file's link went with it; the others stay in French.
        self.assertEqual(self.menu_links(), ["Démo Upg.lnk", "Upg Supplément.lnk"])
        lines = log_lines(log)
        self.assertIn(f"Found an installation: Upg Demo1.0 (version 1.0) in {self.windows_dir}, language 5, "
                      f"features 0,2,3", lines)
        self.assertIn(f"Choice: directory {self.windows_dir}, language 5, features 0,2,3", lines)
        self.assertIn(f"Removed: {self.windows_dir}\\old.txt (no longer in the product)", lines)
        self.assertIn(f"Registry: removed the uninstall entry Upg Demo1.0 of another version in {self.windows_dir}",
                      lines)
        self.assertTrue(any(line.startswith("Shortcut removed: ") and line.endswith("\\Upg Old.lnk")
                            for line in lines), lines)
        placed = sorted(line[len("Placed: "):] for line in lines if line.startswith("Placed: "))
        self.assertEqual(placed, [f"{self.windows_dir}\\new.txt", f"{self.windows_dir}\\tools\\helper.exe"])

    def quiet_uninstall(self):
        command = self.key_value(KEY_11, "QuietUninstallString")
        program, tail = re.match(r'^"([^"]+)" (.*)$', command).groups()
        self.run_quiet(program, tail)
        self.assertFalse(os.path.exists(self.install), tree(self.install) if os.path.exists(self.install) else "")
        self.assertEqual(self.product_keys(), [])
        self.assertFalse(os.path.exists(self.programs_folder()))
        self.assertEqual(self.desktop_links(), [])
        self.assertEqual(self.working_directories(), [])


if __name__ == "__main__":
    unittest.main()
