"""The example product's whole life under Wine, in the real setup built by
voxapack: install, run again (everything "Up to date", only the archive of the
always-replaced program read), remove with the uninstall command exactly as
registered, install again and remove again. Checked on the way: the placed
files and their recorded times, the uninstaller copy against the setup's stub,
the two records against the package's entries, every value of the uninstall
key (read back with reg.exe), the .lnk files, the run-after-install program's
output, and what a removal leaves (a file the user added, with its
directory). Screenshots: feature-installation-done.png and
feature-uninstallation-done.png."""

import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from voxa_e2e import WINE_RUN, WineTestCase, wait_for, windows_path, package_entries

EXAMPLE = os.environ["VOXA_EXAMPLE_PACKAGE"]
SOURCES = os.environ["VOXA_EXAMPLE_DIR"]

# Wine prefers its builtin unicows.dll: the setup must get the package's. The
# recorded times are UTC read as wall clock, so a UTC zone shows them as they are.
ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8", "TZ": "UTC"}
KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Voxa Demo1.0"
IDOK, UNINSTALL, DIRECTORY, LIST = 1, 4, 1005, 1006
# What the example installs by default (Documentation is not selected), by installed path.
INSTALLED = {"demo.exe": "bin/demo.exe", "readme.txt": "files/en/readme.txt", "tools/firstrun.exe": "bin/firstrun.exe",
             **{f"samples/sample{i}.txt": f"samples/sample{i}.txt" for i in range(1, 5)}}


def host_path(windows):
    """The host path of a Z: path."""
    assert windows[:3].upper() == "Z:\\", windows
    return windows[2:].replace("\\", "/")


def even_seconds(path):
    return int(os.stat(path).st_mtime) // 2 * 2


class FeatureCycleTest(WineTestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="feature-cycle-", dir=self.env.tree)
        self.addCleanup(shutil.rmtree, self.work, True)
        # A blank in the path: the registered command must quote the program.
        self.install = os.path.join(self.work, "Program Files", "Voxa Demo")
        self.prefix = os.path.join(self.env.state, "prefix", "drive_c")
        self.reg("delete", KEY, "/f")
        for link in self.links():
            os.remove(link)
        # What a run another test ended by force left: each run's own working directory goes only with its end.
        for old in self.working_directories():
            shutil.rmtree(old, ignore_errors=True)
        self.entries, self.setup_bytes = package_entries(EXAMPLE)

    # -- the Wine side --

    def reg(self, *args):
        result = subprocess.run([WINE_RUN, "reg", *args], env=self.env.environ(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, text=True)
        return result.returncode, result.stdout

    def key_values(self):
        """The uninstall key's values as reg.exe shows them; None when the key is missing."""
        code, output = self.reg("query", KEY)
        if code != 0:
            return None
        values = {}
        for line in output.splitlines():
            match = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
            if match:
                values[match.group(1)] = (match.group(2), match.group(3).rstrip("\r"))
        return values

    def programs_folder(self):
        return os.path.join(self.prefix, "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                            "Voxa Example Company")

    def links(self):
        """The Programs menu's links in the product's folders, then the desktop links."""
        return (sorted(glob.glob(os.path.join(self.programs_folder(), "*", "*.lnk")))
                + sorted(glob.glob(os.path.join(self.prefix, "users", "*", "Desktop", "*.lnk"))))

    def working_directories(self):
        return glob.glob(os.path.join(self.prefix, "users", "*", "Temp", "voxasetup-*"))

    def start(self, program, **kwargs):
        process = self.ui.start(program, env=ENVIRONMENT, **kwargs)
        self.addCleanup(self.ui.kill, process)
        return process

    def final_box(self, process, message, screenshot=None):
        box = self.ui.message_box(pid=process.pid, timeout=120)
        self.assertEqual(box.message, message, process.output())
        if screenshot:
            self.ui.screenshot(box, screenshot)
        self.ui.answer_message_box("OK", pid=process.pid)
        self.ui.wait_exit(process, timeout=60)

    def install_with(self, setup, screenshot=None, statuses=None):
        """Runs the setup into self.install with the default features; returns the rows' statuses."""
        process = self.start(setup)
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.set_text(self.ui.controls(dialog).control(DIRECTORY), windows_path(self.install))
        self.ui.wait_control(dialog, IDOK, "be enabled", lambda c: c.enabled, timeout=60)
        if statuses is not None:
            shown = lambda c: [row["texts"][2] for row in c.rows] == statuses
            self.ui.wait_control(dialog, LIST, f"show {statuses}", shown, timeout=60)
        self.ui.click(self.ui.controls(dialog).control(IDOK))
        self.final_box(process, "Installation done.", screenshot)

    def uninstall(self, screenshot=None):
        """Runs the registered command exactly as stored, answers Yes and clicks Uninstall."""
        command = self.key_values()["UninstallString"][1]
        match = re.match(r'^"([^"]+)" (.*)$', command)
        self.assertIsNotNone(match, command)
        program, tail = match.groups()
        self.assertEqual(f'"{program}" {tail}', command)
        process = self.start(host_path(program), tail=tail)
        box = self.ui.answer_message_box("Yes", pid=process.pid, timeout=60)
        self.assertEqual(box.message, "Do you really want to uninstall Voxa Demo ?")
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.wait_control(dialog, UNINSTALL, "be enabled", lambda c: c.enabled, timeout=60)
        self.ui.click(self.ui.controls(dialog).control(UNINSTALL))
        self.final_box(process, "Uninstallation done.", screenshot)
        # The temporary copy that ran the removal deletes the uninstaller copy
        # once the copy it was started from has ended.
        size = self.entries["instinfo.txt"][0]
        wait_for(f"the uninstaller copy ({size} bytes; one of 370000 or more runs in place and stays) to be deleted",
                 lambda: not os.path.exists(host_path(program)), timeout=60)

    # -- checks --

    def entry(self, name):
        offset, size = self.entries[name]
        return self.setup_bytes[offset:offset + size]

    def check_installed(self):
        for installed, source in INSTALLED.items():
            path = os.path.join(self.install, installed)
            with open(path, "rb") as a, open(os.path.join(SOURCES, source), "rb") as b:
                self.assertEqual(a.read(), b.read(), installed)
            # The archive carries the source's time rounded down to even seconds.
            self.assertEqual(int(os.stat(path).st_mtime), even_seconds(os.path.join(SOURCES, source)), installed)
        self.assertFalse(os.path.exists(os.path.join(self.install, "docs")), "Documentation is not selected")
        with open(os.path.join(self.install, "voxasetup.exe"), "rb") as f:
            self.assertEqual(f.read(), self.setup_bytes[:self.entries["instinfo.txt"][0]])
        for record in ("instinfo.txt", "filelist.zip"):
            with open(os.path.join(self.install, record), "rb") as f:
                self.assertEqual(f.read(), self.entry(record), record)
        with open(os.path.join(self.install, "firstrun.log")) as f:
            self.assertEqual(f.read(), "first run done\n")

        directory = windows_path(self.install)
        copy = directory + "\\voxasetup.exe"
        size_kb = (sum(os.path.getsize(os.path.join(self.install, p)) for p in INSTALLED) + 1023) // 1024
        self.assertEqual(self.key_values(), {
            "DisplayName": ("REG_SZ", "Voxa Demo V1.0 (c)Voxa Example Company"),
            "UninstallString": ("REG_SZ", f'"{copy}" /uninstall=1,{directory}'),
            "QuietUninstallString": ("REG_SZ", f'"{copy}" /uninstall=1,"{directory}" /quiet'),
            "NoModify": ("REG_DWORD", "0x0"),
            "NoRepair": ("REG_DWORD", "0x1"),
            "DisplayVersion": ("REG_SZ", "1.0"),
            "Publisher": ("REG_SZ", "Voxa Example Company"),
            "InstallLocation": ("REG_SZ", directory),
            "DisplayIcon": ("REG_SZ", copy),
            "EstimatedSize": ("REG_DWORD", hex(size_kb)),
        })

        links = self.links()
        self.assertEqual([os.path.relpath(l, os.path.join(self.prefix, "users")).split(os.sep)[-2:]
                          if "Desktop" in l else os.path.relpath(l, self.programs_folder()).split(os.sep)
                          for l in links], [["Voxa Demo", "Voxa Demo.lnk"], ["Desktop", "Voxa Demo.lnk"]])
        target = (directory + "\\demo.exe").lower().encode("latin-1")
        for link in links:
            with open(link, "rb") as f:
                self.assertIn(target, f.read().lower(), link)

    def check_removed(self, kept):
        left = sorted(os.path.relpath(os.path.join(d, n), self.install)
                      for d, dirs, files in os.walk(self.install) for n in dirs + files)
        self.assertEqual(left, kept)
        self.assertIsNone(self.key_values())
        self.assertEqual(self.links(), [])
        self.assertFalse(os.path.exists(self.programs_folder()), "the emptied folders go with the link")

    def archives_but(self, keep):
        """A copy of the setup whose component archives, all but `keep`, are zeros."""
        data = bytearray(self.setup_bytes)
        for name, (offset, size) in self.entries.items():
            if re.fullmatch(r"\d+-\d+\.zip", name) and name != keep:
                data[offset:offset + size] = bytes(size)
        path = os.path.join(self.work, "setup-only-" + keep)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_install_rerun_uninstall_reinstall_uninstall(self):
        self.install_with(EXAMPLE, screenshot="feature-installation-done")
        self.check_installed()

        # Again, from a setup whose archives are zeros except 0-0.zip, which holds the
        # always-replaced tools\firstrun.exe: any other archive read would fail the run.
        before = {p: os.stat(os.path.join(self.install, p)) for p in INSTALLED}
        os.remove(os.path.join(self.install, "firstrun.log"))
        self.reg("add", KEY, "/v", "DisplayName", "/d", "tampered", "/f")
        self.install_with(self.archives_but("0-0.zip"), statuses=["Up to date", "Up to date", "Not yet installed"])
        self.check_installed()
        for path, stat in before.items():
            replaced = os.stat(os.path.join(self.install, path)).st_ino != stat.st_ino
            self.assertEqual(replaced, path == "tools/firstrun.exe", path)
        self.assertEqual(self.working_directories(), [])

        # Removal keeps what the user added, with its directory.
        os.remove(os.path.join(self.install, "firstrun.log"))  # the program's own output, not the product's
        with open(os.path.join(self.install, "notes.txt"), "w") as f:
            f.write("mine")
        self.uninstall(screenshot="feature-uninstallation-done")
        self.check_removed(["notes.txt"])

        # Installed again and removed with nothing added: the directory goes too.
        os.remove(os.path.join(self.install, "notes.txt"))
        self.install_with(EXAMPLE)
        self.check_installed()
        os.remove(os.path.join(self.install, "firstrun.log"))
        self.uninstall()
        self.assertFalse(os.path.exists(self.install))
        self.check_removed([])


if __name__ == "__main__":
    unittest.main()
