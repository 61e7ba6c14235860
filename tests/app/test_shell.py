"""The setup shell end to end under Wine: the relaunch from the temporary
directory at the 370000-byte boundary, the command-line tail reaching the copy,
exit codes read whole (through the driver's watcher) across the relaunch, the
progress window following its worker and answering Cancel, the error box, and
the uninstaller copy that hands its code over and is removed with its
directory, also across an elevation.

VOXA_SCRIPTED_SETUP is the real shell over a scripted worker and administrator
check (tests/app/scripted_setup_win32.cpp); VOXA_SETUP_EXE the shipped stub."""

import glob
import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from voxa_e2e import HarnessError, WineTestCase, wait_for, windows_path  # noqa: E402

CAPTION = "VOXA setup - 1.000"
IDCANCEL = 2
STATUS, STEP_BAR = 1001, 1002
ENGLISH = {"LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}


class ShellTest(WineTestCase):
    def setUp(self):
        self.work = os.path.join(self.env.tree, "e2e-work", "shell", self._testMethodName)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.addCleanup(self.ui.close)

    def temporary_copy(self):
        """The host path of "voxasetup.exe" in the Wine user's temporary directory."""
        users = [d for d in glob.glob(os.path.join(self.env.state, "prefix", "drive_c", "users", "*"))
                 if os.path.basename(d) != "Public"]
        self.assertEqual(len(users), 1, users)
        return os.path.join(users[0], "Temp", "voxasetup.exe")

    def setup_file(self, name, size=None, source=None):
        """A copy of the scripted setup (or `source`) in the work folder, padded to `size` bytes."""
        path = os.path.join(self.work, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(source or os.environ["VOXA_SCRIPTED_SETUP"], path)
        if size is not None:
            current = os.path.getsize(path)
            self.assertLessEqual(current, size, "the setup is already larger than the size asked for")
            with open(path, "ab") as f:
                f.write(b"\0" * (size - current))
        return path

    def start(self, path, tail=None, **variables):
        env = dict(ENGLISH, **variables)
        if os.path.exists(self.temporary_copy()):
            os.remove(self.temporary_copy())
        return self.ui.start(path, env=env, tail=tail) if tail is not None else self.ui.start(path, env=env)

    def progress(self, process):
        return self.ui.wait_window(title=CAPTION, pid=process.pid, timeout=30)

    def test_small_setup_runs_as_its_temporary_copy_with_the_tail_unchanged(self):
        path = self.setup_file("small setup.exe", size=369999)
        first = self.start(path, tail="/norestart  /NoRestart", VOXA_SCRIPTED_WORKER="done")
        window = self.progress(first)
        self.assertNotEqual(window.pid, first.pid, "the progress window is the copy's")
        self.ui.wait_text(window, STATUS,
                          "language 0, directory [], tail [/norestart  /NoRestart], no system error boxes")
        with open(path, "rb") as original, open(self.temporary_copy(), "rb") as copy:
            self.assertEqual(copy.read(), original.read())
        box = self.ui.answer_message_box("OK", pid=first.pid)
        self.assertEqual(box.message, "Installation done.")
        self.assertEqual(self.ui.wait_exit(first), 0)

    def test_setup_of_370000_bytes_runs_in_place(self):
        path = self.setup_file("large setup.exe", size=370000)
        first = self.start(path, VOXA_SCRIPTED_WORKER="quiet")
        self.assertEqual(self.ui.wait_exit(first, timeout=30), 0)
        self.assertFalse(os.path.exists(self.temporary_copy()), "no copy was made")
        busy = self.start(path, VOXA_SCRIPTED_WORKER="busy")
        self.assertEqual(self.progress(busy).pid, busy.pid)

    def test_shipped_stub_relaunches_from_the_temporary_directory(self):
        stub = os.environ["VOXA_SETUP_EXE"]
        self.assertLess(os.path.getsize(stub), 370000)
        first = self.start(self.setup_file("stub/voxasetup.exe", source=stub))
        window = self.progress(first)
        self.assertNotEqual(window.pid, first.pid)
        with open(stub, "rb") as original, open(self.temporary_copy(), "rb") as copy:
            self.assertEqual(copy.read(), original.read())
        self.ui.kill(first)

    def test_error_box_and_its_code_pass_through_the_relaunch(self):
        first = self.start(self.setup_file("setup.exe"), VOXA_SCRIPTED_WORKER="error")
        self.progress(first)
        box = self.ui.answer_message_box("OK", pid=first.pid)
        head = "Cannot open file data.zip for reading- -12 - "
        self.assertTrue(box.message.startswith(head) and box.message.endswith("- 2")
                        and len(box.message) > len(head) + 3, box.message)
        self.assertEqual(self.ui.wait_exit(first), 1603)

    def test_quiet_end_shows_nothing_and_gives_0(self):
        first = self.start(self.setup_file("setup.exe"), VOXA_SCRIPTED_WORKER="quiet")
        self.assertEqual(self.ui.wait_exit(first, timeout=30), 0)
        with self.assertRaises(HarnessError):
            self.ui.message_box(pid=first.pid, timeout=0.5)

    def test_cancel_no_lets_the_worker_go_on_and_yes_ends_with_1602(self):
        first = self.start(self.setup_file("setup.exe"), VOXA_SCRIPTED_WORKER="busy")
        window = self.progress(first)
        cancel = self.ui.controls(window).control(IDCANCEL)
        self.ui.click(cancel)
        box = self.ui.answer_message_box("No", pid=first.pid)
        self.assertEqual(box.message, "Do you really want to cancel installation ?")
        positions = set()
        wait_for("the step bar to move after No",
                 lambda: positions.add(self.ui.controls(window).control(STEP_BAR).position) or len(positions) > 2)
        self.ui.click(cancel)
        self.ui.answer_message_box("Yes", pid=first.pid)
        self.assertEqual(self.ui.wait_exit(first), 1602)

    def test_enter_does_not_end_the_run_and_escape_asks_as_cancel_does(self):
        first = self.start(self.setup_file("setup.exe"), VOXA_SCRIPTED_WORKER="busy")
        window = self.progress(first)
        self.ui.press_key(window, "enter")
        positions = set()
        wait_for("the step bar to move after Enter",
                 lambda: positions.add(self.ui.controls(window).control(STEP_BAR).position) or len(positions) > 2)
        self.assertIsNone(first.exit_code(), "Enter ended the run")
        self.ui.press_key(window, "escape")
        box = self.ui.answer_message_box("Yes", pid=first.pid)
        self.assertEqual(box.message, "Do you really want to cancel installation ?")
        self.assertEqual(self.ui.wait_exit(first), 1602)

    def uninstall(self, **variables):
        directory = os.path.join(self.work, "Demo Apps")
        copy = self.setup_file("Demo Apps/voxasetup.exe")
        tail = f"/uninstall=5,{windows_path(directory)}"
        first = self.start(copy, tail=tail, **variables)
        window = self.progress(first)
        return directory, copy, first, window

    def test_uninstaller_copy_gets_the_code_and_is_removed_with_its_directory(self):
        directory, copy, first, window = self.uninstall(VOXA_SCRIPTED_WORKER="removed")
        self.ui.wait_text(window, STATUS,
                          f"language 5, directory [{windows_path(directory)}], "
                          f"tail [/uninstall=5,{windows_path(directory)}], no system error boxes")
        box = self.ui.answer_message_box("OK", pid=first.pid)
        self.assertEqual(box.message, "Uninstallation done.")
        self.assertEqual(self.ui.wait_exit(first), 0)
        wait_for("the uninstaller copy and its directory to go", lambda: not os.path.exists(directory), timeout=30)

    def test_uninstall_request_survives_elevation_and_the_code_comes_back(self):
        directory, copy, first, window = self.uninstall(VOXA_SCRIPTED_WORKER="removed", VOXA_SCRIPTED_ADMIN="marked")
        self.ui.wait_text(window, STATUS,
                          f"language 5, directory [{windows_path(directory)}], "
                          f"tail [/uninstall=5,\"{windows_path(directory)}\" runasadmin], no system error boxes")
        self.ui.answer_message_box("OK", pid=first.pid)
        self.assertEqual(self.ui.wait_exit(first), 0)
        wait_for("the uninstaller copy and its directory to go", lambda: not os.path.exists(directory), timeout=30)

    def test_failed_uninstall_hands_over_1603_and_leaves_the_copy(self):
        directory, copy, first, window = self.uninstall(VOXA_SCRIPTED_WORKER="error")
        self.ui.answer_message_box("OK", pid=first.pid)
        self.assertEqual(self.ui.wait_exit(first), 1603)
        self.assertTrue(os.path.exists(copy))


if __name__ == "__main__":
    unittest.main()
