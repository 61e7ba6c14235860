"""What the real setup places, removes and runs stays where it belongs, under
Wine, on packages and installed records written here with Python's zipfile
and the container format: a hostile file list naming a system file is refused
before anything is placed; tampered installed records delete nothing outside
the installation and run no program from elsewhere; a link in the
installation directory is not followed; the emptied folders above a macro's
folder stay; an item that inflates past its recorded size leaves nothing;
unusable directories are refused on the command line and in the options
dialog; records that cannot be copied fail the run; the log names the file
as it was written."""

import calendar
import os
import shutil
import stat
import struct
import subprocess
import tempfile
import unittest
import zipfile
import zlib

from voxa_e2e import WINE_RUN, WineTestCase, windows_path, log_lines

STUB = os.environ["VOXA_STUB"]
UNICOWS = os.environ["VOXA_UNICOWS"]
ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8", "TZ": "UTC"}
KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Boundary Demo1.0"
IDOK, DIRECTORY = 1, 1005
STAMP = (2021, 3, 4, 5, 6, 8)
DAMAGED = "Installation files filelist.txt bad or corrupted"


def filetime(stamp):
    return (calendar.timegm(stamp + (0, 0, 0)) + 11644473600) * 10_000_000


class File:
    """A file line and its item; `size` is what the list records (the data's length unless given)."""

    def __init__(self, directory, name, data=b"", item=None, size=None, run_before_removal=0):
        self.directory, self.name, self.data = directory, name, data
        self.item = item or "pkg/" + name
        self.size = len(data) if size is None else size
        self.run_before_removal = run_before_removal

    def line(self, entry):
        t = filetime(STAMP)
        return (f"0,0,{entry},{self.directory},{self.name},{self.size},{t & 0xFFFFFFFF:08x},{t >> 32:08x},"
                f",0,,,,0,0,0,0,,{self.run_before_removal},-x,2,\r\n")


def raw_zip(name, deflated, crc, size):
    """One deflated item whose headers record `size` (the data may inflate to anything)."""
    dos_time, dos_date = 3 << 11 | 6 << 5 | 4, 41 << 9 | 3 << 5 | 4
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, dos_time, dos_date, crc, len(deflated), size,
                        len(name), 0) + name
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, dos_time, dos_date, crc, len(deflated),
                          size, len(name), 0, 0, 0, 0, 0, 0) + name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(deflated), 0)
    return local + deflated + central + end


def zeros_deflated(total):
    """`total` zero bytes (a multiple of 64 MiB) deflated, and their CRC-32: one piece compressed
    after a full flush is the same bytes every time, so it is made once and repeated."""
    piece = 64 << 20
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = packer.compress(bytes(piece)) + packer.flush(zlib.Z_FULL_FLUSH)
    crc, chunk = 0, bytes(1 << 20)
    for _ in range(total // len(chunk)):
        crc = zlib.crc32(chunk, crc)
    return block * (total // piece) + zlib.compressobj(9, zlib.DEFLATED, -15).flush(), crc


def tree(folder):
    return sorted(os.path.relpath(os.path.join(d, n), folder).replace(os.sep, "/")
                  for d, dirs, files in os.walk(folder) for n in files + [x for x in dirs if os.path.islink(
                      os.path.join(d, x))])


class BoundariesTest(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="boundaries-e2e-", dir=cls.env.tree)
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        cls.drive_c = os.path.join(cls.env.state, "prefix", "drive_c")
        cls.made = 0
        cls.good = [File("<InstallDir>", "readme.txt", b"read me\r\n", item="pkg/README.TXT"),
                    File("<InstallDir>\\sub", "b.txt", b"bee\r\n")]
        cls.good_setup = cls.setup(cls.good)

    def setUp(self):
        self.reg("delete", KEY, "/f")
        self.addCleanup(self.reg, "delete", KEY, "/f")
        self.here = tempfile.mkdtemp(prefix="case-", dir=self.work)

    @classmethod
    def reg(cls, *args):
        return subprocess.run([WINE_RUN, "reg", *args], env=cls.env.environ(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120).returncode

    # -- packages and records --

    @classmethod
    def file_list_zip(cls, files, archive_size):
        lines = ["#0,Main,1,-1,0\r\n"] + [f.line(i) for i, f in enumerate(files)]
        lines.append(f"$0,0,{archive_size},00000000,00000000\r\n")
        path = os.path.join(cls.work, f"filelist{cls.made}.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("filelist.txt", "".join(lines).encode("latin-1"))
            z.write(UNICOWS, "unicows.dll")
        with open(path, "rb") as f:
            return f.read()

    @staticmethod
    def install_info(file_list_zip):
        return (f"VOXASETUP,Boundary Demo,1.0,Boundary Tests,<ProgramFiles>\\Boundary Demo,{len(file_list_zip)},,,0"
                "\r\n").encode("ascii")

    @classmethod
    def setup(cls, files, archive=None):
        """A setup of the files (feature 0, archive 0), or of the archive bytes given."""
        cls.made += 1
        if archive is None:
            path = os.path.join(cls.work, f"archive{cls.made}.zip")
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
                for f in files:
                    z.writestr(zipfile.ZipInfo(f.item, date_time=STAMP), f.data, zipfile.ZIP_DEFLATED)
            with open(path, "rb") as f:
                archive = f.read()
        file_list_zip = cls.file_list_zip(files, len(archive))
        entries = [("instinfo.txt", cls.install_info(file_list_zip)), ("filelist.zip", file_list_zip),
                   ("0-0.zip", archive)]
        with open(STUB, "rb") as f:
            data = bytearray(f.read())
        slots = bytearray()
        for name, content in entries:
            slots += f"{name},{len(data)},{len(content)}".encode("ascii").ljust(64, b"\0")
            data += content
        data += slots + struct.pack("<II", len(data), len(entries)) + b"VOXASETUPDATA\0"
        path = os.path.join(cls.work, f"setup{cls.made}.exe")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def tamper_records(self, directory, files):
        """Installed records that name `files`, as someone with write access could leave them."""
        file_list_zip = self.file_list_zip(files, 1)
        with open(os.path.join(directory, "filelist.zip"), "wb") as f:
            f.write(file_list_zip)
        with open(os.path.join(directory, "instinfo.txt"), "wb") as f:
            f.write(self.install_info(file_list_zip))

    # -- runs --

    def run_quiet(self, setup, tail, expected, env=None):
        code, shown = self.ui.run_watched(setup, tail, env={**ENVIRONMENT, **(env or {})}, timeout=240)
        self.assertEqual([w.describe() for w in shown], [], tail)
        self.assertEqual(code, expected, tail)

    def install(self, setup, directory, expected=0, env=None):
        log = os.path.join(self.here, f"install{self.made}.log")
        self.made += 1
        self.run_quiet(setup, f'/quiet /dir="{windows_path(directory)}" /log="{windows_path(log)}"', expected, env)
        return log_lines(log)

    def uninstall(self, directory, env=None):
        log = os.path.join(self.here, "uninstall.log")
        self.run_quiet(os.path.join(directory, "voxasetup.exe"),
                       f'/uninstall=1,"{windows_path(directory)}" /quiet /log="{windows_path(log)}"', 0, env)
        return log_lines(log)

    def win_ini(self):
        with open(os.path.join(self.drive_c, "windows", "win.ini"), "rb") as f:
            return f.read()

    # -- the cases --

    def test_a_hostile_file_list_is_refused_before_anything_is_placed(self):
        system_file = self.win_ini()
        for hostile in (File("<InstallDir>", "..\\..\\windows\\win.ini", b"owned", item="pkg/win.ini"),
                        File("<InstallDir>\\..\\..\\windows", "win.ini", b"owned", item="pkg/win.ini"),
                        File("C:windows", "win.ini", b"owned", item="pkg/win.ini")):
            target = os.path.join(self.here, "refused")
            lines = self.install(self.setup(self.good + [hostile]), target, expected=1603)
            self.assertTrue(any(line.startswith("Error: ") and DAMAGED in line for line in lines), lines)
            self.assertFalse(any(line.startswith("Placed: ") for line in lines), lines)
            self.assertFalse(os.path.exists(target), hostile.directory)
            self.assertEqual(self.win_ini(), system_file)
            self.assertNotEqual(self.reg("query", KEY), 0)

    def test_tampered_records_delete_and_run_nothing_outside(self):
        target = os.path.join(self.here, "inst")
        lines = self.install(self.good_setup, target)
        # The log names the file as written: the list's name, not the item's.
        self.assertIn("Placed: " + windows_path(target) + "\\readme.txt", lines)
        self.assertIn("readme.txt", os.listdir(target))
        system_file = self.win_ini()
        tool = os.path.join(self.drive_c, "Program Files", "Elsewhere", "tool.exe")
        os.makedirs(os.path.dirname(tool), exist_ok=True)
        shutil.copy(os.path.join(self.drive_c, "windows", "system32", "hostname.exe"), tool)
        self.addCleanup(shutil.rmtree, os.path.dirname(tool), True)
        self.tamper_records(target, self.good + [File("C:\\windows", "win.ini"),
                                                 File("<ProgramFiles>\\Elsewhere", "tool.exe", run_before_removal=1)])
        lines = self.uninstall(target)
        self.assertEqual(self.win_ini(), system_file)
        self.assertIn("Skipped (outside the installation directory): C:\\windows\\win.ini", lines)
        self.assertIn("Not run (not a file of the installation directory): C:\\Program Files\\Elsewhere\\tool.exe",
                      lines)
        self.assertFalse(any(line.startswith("Ran tool.exe") for line in lines), lines)
        self.assertFalse(os.path.exists(target), tree(target) if os.path.exists(target) else "")

    def test_a_link_out_of_the_installation_is_not_followed(self):
        target = os.path.join(self.here, "inst")
        self.install(self.good_setup, target)
        outside = os.path.join(self.here, "outside")
        os.makedirs(os.path.join(outside, "empty", "deeper"))
        locked = os.path.join(outside, "locked.txt")
        with open(locked, "w") as f:
            f.write("not the installation's")
        os.chmod(locked, 0o444)
        os.symlink(outside, os.path.join(target, "link"))
        os.symlink(outside, os.path.join(target, "sub", "inner"))
        self.tamper_records(target, self.good + [File("<InstallDir>\\link", "locked.txt")])
        lines = self.uninstall(target)
        self.assertIn("Skipped (reached through a link): " + windows_path(target) + "\\link\\locked.txt", lines)
        self.assertTrue(os.path.isdir(os.path.join(outside, "empty", "deeper")))
        self.assertEqual(stat.S_IMODE(os.stat(locked).st_mode) & 0o222, 0)
        self.assertEqual(tree(target), ["link", "sub/inner"])  # the links stay, and so do their folders

    def test_the_walk_stops_at_the_macros_folder_and_keeps_foreign_read_only_bits(self):
        folder = os.path.join(self.drive_c, "pf64")
        os.makedirs(folder, exist_ok=True)
        self.addCleanup(shutil.rmtree, folder, True)
        env = {"ProgramW6432": "C:\\pf64"}
        files = self.good + [File("<ProgramFiles64>\\Acme\\deep", "x.txt", b"ex\r\n")]
        target = os.path.join(self.here, "inst")
        self.install(self.setup(files), target, env=env)
        self.assertTrue(os.path.exists(os.path.join(folder, "Acme", "deep", "x.txt")))
        mine = os.path.join(target, "sub", "mine.txt")
        with open(mine, "w") as f:
            f.write("the user's")
        os.chmod(mine, 0o444)
        self.uninstall(target, env=env)
        self.assertEqual(os.listdir(folder), [])  # Acme went, the macro's folder stays
        self.assertEqual(tree(target), ["sub/mine.txt"])
        self.assertEqual(stat.S_IMODE(os.stat(mine).st_mode) & 0o222, 0)

    def test_an_item_past_its_recorded_size_leaves_nothing(self):
        big, big_crc = zeros_deflated(2 << 30)
        self.assertLess(len(big), 3 << 20)
        small, small_crc = zeros_deflated(64 << 20)
        for recorded, deflated, crc in ((2 << 30, big, big_crc), (10, small, small_crc)):
            target = os.path.join(self.here, f"inst{recorded}")
            bomb = File("<InstallDir>", "bomb.bin", size=10, item="pkg/bomb.bin")
            archive = raw_zip(b"pkg/bomb.bin", deflated, crc, recorded)
            lines = self.install(self.setup([bomb], archive=archive), target, expected=1603)
            self.assertTrue(any(line.startswith("Error: Cannot unzip file 0-0.zip") and "bomb.bin) (error 11)" in line
                                for line in lines), lines)
            self.assertEqual(tree(target) if os.path.exists(target) else [], [], recorded)

    def test_unusable_directories(self):
        for directory in ("\\\\.\\PhysicalDrive0", "C:\\con\\x", "C:\\a9\\..\\..\\x", "relative\\dir", ""):
            self.run_quiet(self.good_setup, f'/quiet /dir="{directory}"', 1639)
        self.assertFalse(os.path.exists(os.path.join(self.drive_c, "a9")))
        self.assertFalse(os.path.exists(os.path.join(self.drive_c, "x")))

        # In the options dialog, Install names the directory and the dialog stays open.
        process = self.ui.start(self.good_setup, env=ENVIRONMENT)
        self.addCleanup(self.ui.kill, process)
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.wait_control(dialog, IDOK, "be enabled", lambda c: c.enabled, timeout=60)
        for typed in ("", "relative\\dir", "C:\\con\\x"):
            self.ui.set_text(self.ui.controls(dialog).control(DIRECTORY), typed)
            self.ui.wait_control(dialog, IDOK, "be enabled", lambda c: c.enabled, timeout=60)
            self.ui.click(self.ui.controls(dialog).control(IDOK))
            box = self.ui.answer_message_box("OK", pid=process.pid, timeout=60)
            self.assertEqual(box.message, f'The directory "{typed}" cannot be used for the installation: give a full '
                                          "path on a drive or a network share, without device names.")
            self.assertTrue(self.ui.controls(dialog).visible, typed)
        target = os.path.join(self.here, "chosen")
        self.ui.set_text(self.ui.controls(dialog).control(DIRECTORY), windows_path(target) + "\\")
        self.ui.wait_control(dialog, IDOK, "be enabled", lambda c: c.enabled, timeout=60)
        self.ui.click(self.ui.controls(dialog).control(IDOK))
        box = self.ui.answer_message_box("OK", pid=process.pid, timeout=120)
        self.assertEqual(box.message, "Installation done.")
        self.assertEqual(self.ui.wait_exit(process, timeout=60), 0)
        self.assertEqual(tree(target), sorted(["readme.txt", "sub/b.txt", "voxasetup.exe", "instinfo.txt",
                                               "filelist.zip"]))

    def test_records_that_cannot_be_copied_fail_the_run(self):
        target = os.path.join(self.here, "inst")
        os.makedirs(os.path.join(target, "instinfo.txt"))
        lines = self.install(self.good_setup, target, expected=1603)
        self.assertTrue(any(line.startswith("Error: Cannot create file " + windows_path(target) + "\\instinfo.txt")
                            for line in lines), lines)
        self.assertNotEqual(self.reg("query", KEY), 0)


if __name__ == "__main__":
    unittest.main()
