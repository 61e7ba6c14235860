"""A signed setup under Wine: the example product signed after packaging
installs end to end, its uninstaller copy carries no signature (security
directory cleared, checksum consistent, read by pefile) and is otherwise the
signed file's image, and the copy started by the registered command removes
the product (the log its first-run program wrote stays, as a file the product
does not name)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import pefile
except ImportError:  # the tests' interpreter may not be Debian's, which carries python3-pefile
    sys.path.append("/usr/lib/python3/dist-packages")
    import pefile

from voxa_e2e import WINE_RUN, WineTestCase, wait_for, windows_path

SIGNED = os.environ["VOXA_SIGNED_SETUP"]
ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8", "TZ": "UTC"}
KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Voxa Demo1.0"
IDOK, UNINSTALL, DIRECTORY = 1, 4, 1005
SECURITY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]


def image_size(data):
    """Slot 0's offset: where the package starts, read from the trailer before the table."""
    pe = pefile.PE(data=data, fast_load=True)
    table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY].VirtualAddress
    end = data.rindex(b"VOXASETUPDATA\0", 0, table) + 14
    directory = int.from_bytes(data[end - 22:end - 18], "little")
    slot = data[directory:directory + 64].split(b"\0")[0].decode("ascii")
    return int(slot.split(",")[1])


class SignedSetupTest(WineTestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="signed-setup-", dir=self.env.tree)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.install = os.path.join(self.work, "Program Files", "Voxa Demo")
        self.reg("delete", KEY, "/f")
        with open(SIGNED, "rb") as f:
            self.signed = f.read()

    def reg(self, *args):
        result = subprocess.run([WINE_RUN, "reg", *args], env=self.env.environ(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120, text=True)
        return result.returncode, result.stdout

    def start(self, program, **kwargs):
        process = self.ui.start(program, env=ENVIRONMENT, **kwargs)
        self.addCleanup(self.ui.kill, process)
        return process

    def final_box(self, process, message):
        box = self.ui.message_box(pid=process.pid, timeout=120)
        self.assertEqual(box.message, message, process.output())
        self.ui.answer_message_box("OK", pid=process.pid)
        self.ui.wait_exit(process, timeout=60)

    def test_signed_setup_installs_and_its_copy_uninstalls(self):
        # The file really is signed: a certificate table that ends the file.
        pe = pefile.PE(data=self.signed, fast_load=True)
        table = pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY]
        self.assertGreater(table.Size, 0)
        self.assertEqual(table.VirtualAddress + table.Size, len(self.signed))

        process = self.start(SIGNED)
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.set_text(self.ui.controls(dialog).control(DIRECTORY), windows_path(self.install))
        self.ui.wait_control(dialog, IDOK, "be enabled", lambda c: c.enabled, timeout=60)
        self.ui.click(self.ui.controls(dialog).control(IDOK))
        self.final_box(process, "Installation done.")
        self.assertTrue(os.path.isfile(os.path.join(self.install, "demo.exe")))

        with open(os.path.join(self.install, "voxasetup.exe"), "rb") as f:
            copy = f.read()
        image = image_size(self.signed)
        self.assertEqual(len(copy), image)
        copied = pefile.PE(data=copy, fast_load=True)
        security = copied.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY]
        self.assertEqual((security.VirtualAddress, security.Size), (0, 0), "no dangling signature")
        self.assertEqual(copied.OPTIONAL_HEADER.CheckSum, copied.generate_checksum())
        # Apart from those two header fields the copy is the signed file's image.
        entry = security.get_file_offset()
        checksum = copied.OPTIONAL_HEADER.get_file_offset() + 64
        changed = set(range(entry, entry + 8)) | set(range(checksum, checksum + 4))
        self.assertEqual([i for i in range(image) if copy[i] != self.signed[i] and i not in changed], [])

        code, output = self.reg("query", KEY)
        self.assertEqual(code, 0, output)
        # The interactive command, not the QuietUninstallString beside it.
        command = re.search(r"^\s+UninstallString\s+REG_SZ\s+(.*)", output, re.M).group(1).rstrip("\r")
        program, tail = re.match(r'^"([^"]+)" (.*)$', command).groups()
        process = self.start(program[2:].replace("\\", "/"), tail=tail)
        self.ui.answer_message_box("Yes", pid=process.pid, timeout=60)
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.wait_control(dialog, UNINSTALL, "be enabled", lambda c: c.enabled, timeout=60)
        self.ui.click(self.ui.controls(dialog).control(UNINSTALL))
        self.final_box(process, "Uninstallation done.")
        # Only what the product's first-run program wrote itself stays, with its directory.
        left = lambda: sorted(os.path.relpath(os.path.join(d, n), self.install)
                              for d, dirs, files in os.walk(self.install) for n in dirs + files)
        wait_for("the uninstaller copy to be deleted", lambda: left() == ["firstrun.log"], timeout=60)
        self.assertNotEqual(self.reg("query", KEY)[0], 0, "the uninstall key is gone")


if __name__ == "__main__":
    unittest.main()
