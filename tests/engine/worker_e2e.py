"""The installation worker in the real setup under Wine: the run from the
package to the options dialog and the ways it ends early, on the example
product built by voxapack and on packages whose "filelist.zip" Python's
zipfile or Info-ZIP zip made (laid out here with the container format)."""

import glob
import io
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zipfile

from voxa_e2e import WineTestCase, wait_for, windows_path

STUB = os.environ["VOXA_STUB"]
UNICOWS = os.environ["VOXA_UNICOWS"]
EXAMPLE = os.environ["VOXA_EXAMPLE_PACKAGE"]
OPENING_PROGRAM = os.environ["VOXA_OPENING_PROGRAM"]

# Wine prefers its builtin unicows.dll, even for a full path: the setup must get the package's.
ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}

FILE_LIST = ("#0,Program,1,-1,0\r\n"
             "0,0,0,<InstallDir>,readme.txt,6,5a3c1e20,01d74b10,,0,,,,0,0,0,0,,0,,2,\r\n"
             "$0,0,{size},00000000,00000000\r\n")
README = b"hello\n"


def bitmap(width, height):
    """A 24-bit bottom-up BMP file: red left half, blue right half."""
    row = b"".join(b"\x00\x00\xff" if x < width // 2 else b"\xff\x00\x00" for x in range(width))
    row += b"\0" * (-len(row) % 4)
    pixels = row * height
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels


def package(entries):
    """The stub followed by the entries, their 64-byte slots and the trailer."""
    with open(STUB, "rb") as f:
        data = bytearray(f.read())
    slots = bytearray()
    for name, content in entries:
        slot = f"{name},{len(data)},{len(content)}".encode("ascii") + b"\0"
        slots += slot.ljust(64, b"\0")
        data += content
    directory = len(data)
    data += slots + struct.pack("<II", directory, len(entries)) + b"VOXASETUPDATA\0"
    return bytes(data)


def install_info(file_list_size):
    return f"VOXASETUP,Worker Demo,2.0,Worker Company,<ProgramFiles>\\Worker Demo,{file_list_size},,,0\r\n".encode()


def component_archive():
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", README)
    return buffer.getvalue()


def python_file_list_zip(file_list):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("filelist.txt", file_list)
        z.write(UNICOWS, "unicows.dll")
    return buffer.getvalue()


def info_zip_file_list_zip(file_list, work):
    folder = os.path.join(work, "info-zip")
    os.makedirs(folder)
    with open(os.path.join(folder, "filelist.txt"), "w", newline="") as f:
        f.write(file_list)
    shutil.copy(UNICOWS, os.path.join(folder, "unicows.dll"))
    subprocess.run(["zip", "-q", "-X", "-9", "archive.zip", "filelist.txt", "unicows.dll"], cwd=folder, check=True)
    with open(os.path.join(folder, "archive.zip"), "rb") as f:
        return f.read()


def setup_entries(file_list_zip, extra=(), announced_size=None):
    component = component_archive()
    size = len(file_list_zip) if announced_size is None else announced_size
    return [("instinfo.txt", install_info(size)), ("filelist.zip", file_list_zip),
            ("0-0.zip", component)] + list(extra)


class WorkerTest(WineTestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="voxa-worker-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        for old in self.working_directories():
            shutil.rmtree(old, ignore_errors=True)

    def working_directories(self):
        return glob.glob(os.path.join(self.env.state, "prefix", "drive_c", "users", "*", "Temp", "voxasetup-*"))

    def write_setup(self, name, entries):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(package(entries))
        return path

    def start(self, program, extra_env=None, **kwargs):
        process = self.ui.start(program, env={**ENVIRONMENT, **(extra_env or {})}, **kwargs)
        self.addCleanup(self.ui.kill, process)
        return process

    def wait_run_ended(self, process, running_pid=None):
        """Waits until the setup has ended: the started process has exited and, when the
        run was the copy it relaunched (running_pid, seen on one of its windows), no
        window of that copy is left."""
        self.ui.wait_exit(process, timeout=60)
        if running_pid and running_pid != process.pid:
            wait_for(f"the copy {running_pid} to end", lambda: all(w.pid != running_pid for w in self.ui.windows()),
                     timeout=60)

    def assert_error_box(self, process, message):
        box = self.ui.message_box(pid=process.pid, timeout=60)
        self.assertEqual(box.message, message)
        self.ui.answer_message_box("OK", pid=process.pid)
        self.wait_run_ended(process, box.pid)

    def test_file_list_archive_of_another_size_than_the_record_says_ends_with_minus_8(self):
        file_list = FILE_LIST.format(size=len(component_archive()))
        zip_bytes = python_file_list_zip(file_list)
        setup = self.write_setup("size.exe", setup_entries(zip_bytes, announced_size=len(zip_bytes) + 1))
        self.assert_error_box(self.start(setup), "File size error on filelist.zip- -8")

    def test_opening_program_returning_21930_ends_the_run_quietly(self):
        with open(OPENING_PROGRAM, "rb") as f:
            opening = f.read()
        file_list = FILE_LIST.format(size=len(component_archive()))
        setup = self.write_setup("quiet.exe", setup_entries(python_file_list_zip(file_list),
                                                            extra=[("startlaunch.exe", opening)]))
        process = self.start(setup)
        # It ran from the working directory, where a quiet end leaves it beside the archive copy.
        wait_for("the opening program in the working directory",
                 lambda: [sorted(os.listdir(d)) for d in self.working_directories()]
                 == [["filellist.zip", "startlaunch.exe"]], timeout=60)
        self.wait_run_ended(process)
        # The run's own working directory goes with the run.
        self.assertEqual(self.working_directories(), [])

    def test_uninstall_question_answered_no_is_declined_and_keeps_the_installation(self):
        installed = os.path.join(self.work, "Installed Demo")
        os.makedirs(installed)
        record = install_info(1234)
        with open(os.path.join(installed, "instinfo.txt"), "wb") as f:
            f.write(record)
        process = self.start(STUB, tail=f"/uninstall=1,{windows_path(installed)}")
        box = self.ui.message_box(pid=process.pid, timeout=60)
        self.assertEqual(box.message, "Do you really want to uninstall Worker Demo ?")
        self.assertEqual(sorted(b["text"].replace("&", "") for b in box.buttons), ["No", "Yes"])
        self.ui.answer_message_box("No", pid=process.pid)
        self.wait_run_ended(process, box.pid)
        self.assertEqual(process.exit_code(), 1602)  # declined: a cancel by the user
        self.assertEqual(os.listdir(installed), ["instinfo.txt"])
        self.assertEqual(self.working_directories(), [])

    def test_progress_window_hidden_while_the_opening_program_runs_then_logo_then_options(self):
        with open(OPENING_PROGRAM, "rb") as f:
            opening = f.read()
        file_list = FILE_LIST.format(size=len(component_archive()))
        setup = self.write_setup("opening.exe", setup_entries(
            python_file_list_zip(file_list), extra=[("startlaunch.exe", opening), ("setuplogo.bmp", bitmap(120, 60))]))
        process = self.start(setup, extra_env={"VOXA_OPENING_EXIT": "0", "VOXA_OPENING_ASK": "1"})
        box = self.ui.message_box(pid=process.pid, timeout=60)
        self.assertEqual(box.message, "The opening program runs.")
        progress = [w for w in self.ui.windows(pid=process.pid)
                    if w.text == "Installing Worker Demo 2.0 (c) Worker Company"]
        self.assertEqual([w.visible for w in progress], [False])
        self.ui.answer_message_box("OK", pid=process.pid)
        # Any other exit code goes on: the logo, centred, for five seconds, then the options dialog.
        logo = self.ui.wait_window(cls="Static", pid=process.pid, timeout=30)
        self.assertEqual((logo.width, logo.height), (120, 60))
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.assertTrue(self.ui.wait_window(title="Installing Worker Demo 2.0 (c) Worker Company",
                                            pid=process.pid).visible)
        # The program and the picture are gone; the library stays loaded.
        self.assertEqual([sorted(os.listdir(d)) for d in self.working_directories()], [["unicows.dll"]])
        self.ui.close_window(dialog)
        box = self.ui.answer_message_box("Yes", pid=process.pid, timeout=30)
        self.assertEqual(box.message, "Do you really want to cancel installation ?")
        self.assert_error_box(process, "Installation aborted by user.- -14")

    def cancel_options(self, setup):
        """Cancel answered No keeps the options dialog; answered Yes ends the run with -14, exit code 1602."""
        process = self.start(setup)
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.click(self.ui.controls(dialog).control(2))
        box = self.ui.answer_message_box("No", pid=process.pid, timeout=30)
        self.assertEqual(box.message, "Do you really want to cancel installation ?")
        self.assertTrue(self.ui.wait_window(title="Installation options", pid=process.pid).hwnd == dialog.hwnd)
        self.ui.click(self.ui.controls(dialog).control(2))
        self.ui.answer_message_box("Yes", pid=process.pid, timeout=30)
        self.assert_error_box(process, "Installation aborted by user.- -14")
        self.assertEqual(self.ui.wait_exit(process, timeout=60), 1602)

    def test_cancelled_options_dialog_of_the_example_product(self):
        self.cancel_options(EXAMPLE)

    def test_cancelled_options_dialog_of_a_file_list_zipped_by_info_zip(self):
        file_list = FILE_LIST.format(size=len(component_archive()))
        self.cancel_options(self.write_setup("infozip.exe",
                                             setup_entries(info_zip_file_list_zip(file_list, self.work))))


if __name__ == "__main__":
    unittest.main()
