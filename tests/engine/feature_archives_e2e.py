"""The feature pass in the real setup under Wine, on packages whose component
archives Python's zipfile and Info-ZIP zip made (laid out here with the
container format): a first install places every file with its recorded time;
a second run finds everything "Up to date" and reads no archive (they are all
zeros); a changed file fetches exactly the archive that holds it; deselecting a
feature removes its files and emptied folders but keeps a file the list does
not name; a read-only installed file is replaced; a file with no item in its
archive ends the run with -20."""

import calendar
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from voxa_e2e import WINE_RUN, WineTestCase, windows_path

STUB = os.environ["VOXA_STUB"]
UNICOWS = os.environ["VOXA_UNICOWS"]
ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8", "TZ": "UTC"}
KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Archive Demo1.0"
IDOK, DIRECTORY, LIST = 1, 1005, 1006
STAMP = (2021, 3, 4, 5, 6, 8)  # recorded wall-clock time, even seconds as ZIP keeps them


def filetime(stamp):
    return (calendar.timegm(stamp + (0, 0, 0)) + 11644473600) * 10_000_000


class File:
    def __init__(self, feature, archive, directory, name, data, replace=2, stamp=STAMP):
        self.feature, self.archive, self.directory, self.name = feature, archive, directory, name
        self.data, self.replace, self.stamp = data, replace, stamp

    @property
    def item(self):
        """The item name voxapack would give it: the destination without the macro brackets."""
        return (self.directory.replace("<", "").replace(">", "").replace("\\", "/") + "/" + self.name)

    @property
    def relative(self):
        return os.path.join(*self.directory[len("<InstallDir>"):].split("\\"), self.name)

    def line(self, entry):
        t = filetime(self.stamp)
        return (f"{self.feature},{self.archive},{entry},{self.directory},{self.name},{len(self.data)},"
                f"{t & 0xFFFFFFFF:08x},{t >> 32:08x},,0,,,,0,0,0,0,,0,,{self.replace},\r\n")


def product_files():
    big = bytes((i * 2654435761 >> 24) & 0xFF for i in range(300000))
    return [File(0, 0, "<InstallDir>", "readme.txt", b"read me\r\n"),
            File(0, 0, "<InstallDir>\\bin", "tool.dat", bytes(range(256)) * 40),
            File(0, 1, "<InstallDir>\\data", "big.bin", big),
            File(1, 0, "<InstallDir>\\extras", "y.txt", b"why\r\n"),
            File(1, 0, "<InstallDir>\\extras\\deep", "x.txt", b"ex\r\n")]


class FeatureArchivesTest(WineTestCase):
    tool = None  # "zipfile" or "infozip", set by the two classes below

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix=f"feature-archives-{self.tool}-", dir=self.env.tree)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addCleanup(self.reg, "delete", KEY, "/f")
        self.install = os.path.join(self.work, "installed")
        self.made = 0

    def reg(self, *args):
        subprocess.run([WINE_RUN, "reg", *args], env=self.env.environ(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT, timeout=120)

    # -- packages --

    def archive(self, members):
        self.made += 1
        if self.tool == "zipfile":
            path = os.path.join(self.work, f"python{self.made}.zip")
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                for f in members:
                    z.writestr(zipfile.ZipInfo(f.item, date_time=f.stamp), f.data, zipfile.ZIP_DEFLATED)
        else:
            stage = os.path.join(self.work, f"stage{self.made}")
            for f in members:
                os.makedirs(os.path.dirname(os.path.join(stage, f.item)), exist_ok=True)
                with open(os.path.join(stage, f.item), "wb") as out:
                    out.write(f.data)
                when = calendar.timegm(f.stamp + (0, 0, 0))
                os.utime(os.path.join(stage, f.item), (when, when))
            path = os.path.join(self.work, f"infozip{self.made}.zip")
            subprocess.run(["zip", "-q", "-X", path] + [f.item for f in members], cwd=stage, check=True,
                           env=dict(os.environ, TZ="UTC"))
        with open(path, "rb") as f:
            return f.read()

    def setup(self, files, zeroed=(), missing=None):
        """A setup of the files; archives named in `zeroed` are zeros, `missing` is listed but carried by no item."""
        archives = {}
        for f in files:
            archives.setdefault((f.feature, f.archive), []).append(f)
        lines = ["#0,Main,1,-1,0\r\n", "#1,Extras,2,-1,0\r\n"]
        entries = []
        for (feature, number), members in sorted(archives.items()):
            data = self.archive(members)
            name = f"{feature}-{number}.zip"
            listed = members + ([missing] if missing and (missing.feature, missing.archive) == (feature, number) else [])
            lines += [f.line(i) for i, f in enumerate(listed)]
            lines.append(f"${feature},{number},{len(data)},00000000,00000000\r\n")
            entries.append((name, bytes(len(data)) if name in zeroed else data))
        file_list = "".join(lines).encode("ascii")
        buffer_path = os.path.join(self.work, "filelist.zip")
        with zipfile.ZipFile(buffer_path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("filelist.txt", file_list)
            z.write(UNICOWS, "unicows.dll")
        with open(buffer_path, "rb") as f:
            file_list_zip = f.read()
        info = f"VOXASETUP,Archive Demo,1.0,Archive Company,<ProgramFiles>\\Archive Demo,{len(file_list_zip)},,,0\r\n"
        entries = [("instinfo.txt", info.encode("ascii")), ("filelist.zip", file_list_zip)] + entries
        with open(STUB, "rb") as f:
            data = bytearray(f.read())
        slots = bytearray()
        for name, content in entries:
            slots += f"{name},{len(data)},{len(content)}".encode("ascii").ljust(64, b"\0")
            data += content
        directory = len(data)
        data += slots + struct.pack("<II", directory, len(entries)) + b"VOXASETUPDATA\0"
        self.made += 1
        path = os.path.join(self.work, f"setup{self.made}.exe")
        with open(path, "wb") as f:
            f.write(data)
        return path

    # -- runs --

    def run_setup(self, setup, statuses=None, toggle_row=None, message="Installation done."):
        process = self.ui.start(setup, env=ENVIRONMENT)
        self.addCleanup(self.ui.kill, process)
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.set_text(self.ui.controls(dialog).control(DIRECTORY), windows_path(self.install))
        if statuses is not None:
            self.ui.wait_control(dialog, LIST, f"show {statuses}",
                                 lambda c: [r["texts"][2] for r in c.rows] == statuses, timeout=60)
        self.ui.wait_control(dialog, IDOK, "be enabled", lambda c: c.enabled, timeout=60)
        if toggle_row is not None:
            listview = self.ui.controls(dialog).control(LIST)
            before = listview.rows[toggle_row]["image"]
            self.ui.click_row(listview, toggle_row)
            self.ui.wait_control(dialog, LIST, "change the row's state",
                                 lambda c: c.rows[toggle_row]["image"] != before, timeout=30)
        self.ui.click(self.ui.controls(dialog).control(IDOK))
        box = self.ui.message_box(pid=process.pid, timeout=120)
        self.assertEqual(box.message, message)
        self.ui.answer_message_box("OK", pid=process.pid)
        self.ui.wait_exit(process, timeout=60)

    def path(self, f):
        return os.path.join(self.install, f.relative)

    def assert_placed(self, files):
        for f in files:
            with open(self.path(f), "rb") as placed:
                self.assertEqual(placed.read(), f.data, f.name)
            self.assertEqual(int(os.stat(self.path(f)).st_mtime), calendar.timegm(f.stamp + (0, 0, 0)), f.name)

    def test_install_update_deselect_and_failures(self):
        files = product_files()
        everything = ("0-0.zip", "0-1.zip", "1-0.zip")
        self.run_setup(self.setup(files))
        self.assert_placed(files)

        # Nothing to do: no archive is read, so archives of zeros do no harm.
        inodes = {f.name: os.stat(self.path(f)).st_ino for f in files}
        self.run_setup(self.setup(files, zeroed=everything), statuses=["Up to date", "Up to date"])
        self.assertEqual({f.name: os.stat(self.path(f)).st_ino for f in files}, inodes)

        # One newer file: only its archive is read.
        files[2].data, files[2].stamp = b"a newer big file", (2021, 3, 4, 5, 6, 10)
        self.run_setup(self.setup(files, zeroed=("0-0.zip", "1-0.zip")), statuses=["Must be updated", "Up to date"])
        self.assert_placed(files)
        self.assertEqual([f.name for f in files if os.stat(self.path(f)).st_ino != inodes[f.name]], ["big.bin"])

        # A read-only installed copy is replaced.
        files[0].data, files[0].replace = b"read me again\r\n", 0
        os.chmod(self.path(files[0]), 0o444)
        self.run_setup(self.setup(files, zeroed=("0-1.zip", "1-0.zip")))
        self.assert_placed(files[:1])

        # Extras deselected: its files and emptied folders go, the user's file stays.
        files[0].replace = 2
        with open(os.path.join(self.install, "extras", "notes.txt"), "w") as f:
            f.write("mine")
        self.run_setup(self.setup(files, zeroed=everything), toggle_row=1)
        for f in files[3:]:
            self.assertFalse(os.path.exists(self.path(f)), f.name)
        self.assertEqual(sorted(os.listdir(os.path.join(self.install, "extras"))), ["notes.txt"])
        self.assert_placed(files[:3])

        # A listed file that no item carries.
        missing = File(0, 0, "<InstallDir>\\bin", "missing.dat", b"")
        target = windows_path(self.install) + "\\bin\\missing.dat"
        self.run_setup(self.setup(files, missing=missing), message=f"Cannot unzip file 0-0.zip ({target}) (error -1)- -20")


class PythonZipfileArchives(FeatureArchivesTest):
    tool = "zipfile"


class InfoZipArchives(FeatureArchivesTest):
    tool = "infozip"


del FeatureArchivesTest

if __name__ == "__main__":
    unittest.main()
