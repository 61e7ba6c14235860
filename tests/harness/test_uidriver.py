"""The UI driver against its own test window (driver_target.exe) under Wine."""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from voxa_e2e import IDNO, WINE_RUN, HarnessError, WineTestCase, png_size, wait_for, windows_path  # noqa: E402

# Control ids of driver_target.h.
(STATIC_TEXT, EDIT, ASK, COUNT, DISABLED, HIDDEN, ANSWER, CLICKS, COMBO, COMBOEX, LIST, SPAWN,
 PROGRESS, CHOICE) = range(1001, 1015)
SELECTED, NOT_SELECTED, REQUIRED = 0, 1, 2


def target_program(env):
    return os.environ.get("VOXA_DRIVER_TARGET") or env.program("driver_target")


class DriverTest(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.target = cls.ui.start(target_program(cls.env))
        cls.window = cls.ui.wait_window(title="Driver target", cls="#32770", pid=cls.target.pid)

    def snap(self):
        return self.ui.controls(self.window)

    def images(self):
        return [row["image"] for row in self.snap().control(LIST).rows]

    def test_reads_statics_edits_buttons_and_combo_boxes(self):
        snap = self.snap()
        self.assertEqual(snap.text_of(STATIC_TEXT), "Static 总进程")
        self.assertEqual(snap.control(EDIT, "Edit").text, "C:\\Program Files\\Démo")
        self.assertEqual(snap.text_of(ASK), "Ask")
        combo = snap.control(COMBO, "ComboBox")
        self.assertEqual([i["text"] for i in combo.items], ["alpha", "beta", "gamma"])
        self.assertEqual((combo.selected_index, combo.text), (1, "beta"))
        comboex = snap.control(COMBOEX, "ComboBoxEx32")
        self.assertEqual([(i["text"], i["image"], i["selected_image"], i["data"]) for i in comboex.items],
                         [("one", 0, 0, 10), ("deux été", 1, 1, 20)])
        self.assertEqual(comboex.selected_index, 0)
        self.assertEqual(snap.control(PROGRESS, "msctls_progress32").position, 42)

    def test_reads_every_row_and_column_of_the_list(self):
        listview = self.snap().control(LIST, "SysListView32")
        self.assertEqual([c["text"] for c in listview.columns], ["Features", "Size", "Current installation"])
        self.assertEqual(self.snap().row_texts(listview), [
            ["Alpha", "12 K", "Up to date"],
            ["          Beta", "3.1 M", "Checking..."],
            ["Gamma", "1 K", "新"],
        ])
        self.assertEqual(listview.rows[2]["image"], REQUIRED)
        for upper, lower in zip(listview.rows, listview.rows[1:]):
            self.assertLess(upper["rect"]["top"], lower["rect"]["top"])

    def test_tells_visible_and_enabled_and_refuses_to_click_what_a_user_cannot(self):
        snap = self.snap()
        disabled, hidden, ask = snap.control(DISABLED), snap.control(HIDDEN), snap.control(ASK)
        self.assertEqual((disabled.visible, disabled.enabled), (True, False))
        self.assertEqual((hidden.visible, hidden.enabled), (False, True))
        self.assertEqual((ask.visible, ask.enabled), (True, True))
        clicks = snap.text_of(CLICKS)
        for control, state in ((disabled, "disabled"), (hidden, "hidden")):
            with self.assertRaisesRegex(HarnessError, f"{state}.*{control.text}"):
                self.ui.click(control)
        self.assertEqual(self.snap().text_of(CLICKS), clicks)

    def test_clicks_buttons_by_message_and_by_mouse(self):
        snap = self.snap()
        before = int(snap.text_of(CLICKS).split()[-1])
        self.ui.click(snap.control(COUNT))
        self.ui.wait_text(self.window, CLICKS, f"clicks: {before + 1}")
        self.ui.click(snap.control(COUNT), real=True)
        self.ui.wait_text(self.window, CLICKS, f"clicks: {before + 2}")

    def test_a_real_click_on_a_row_toggles_only_that_rows_image(self):
        listview = self.snap().control(LIST)
        start = self.images()
        self.assertIn(start[1], (SELECTED, NOT_SELECTED))
        toggled = SELECTED if start[1] == NOT_SELECTED else NOT_SELECTED
        self.ui.click_row(listview, 1)
        wait_for("row 1 to toggle", lambda: self.images() == [start[0], toggled, start[2]])
        self.assertFalse(self.snap().control(LIST).rows[1]["selected"])
        # The same spot twice: the second click must not become a double click.
        self.ui.click_row(listview, 1)
        wait_for("row 1 to toggle back", lambda: self.images() == start)
        # Clicks are taken in order: once the later click on row 1 shows, the one
        # on the required row has been handled.
        self.ui.click_row(listview, 2)
        self.ui.click_row(listview, 1)
        wait_for("row 1 to toggle again", lambda: self.images()[1] == toggled)
        self.assertEqual(self.images(), [start[0], toggled, start[2]], "the required row must not toggle")

    def test_a_click_on_a_missing_row_fails_naming_the_list(self):
        with self.assertRaisesRegex(HarnessError, r"row 7 not in .*SysListView32.*3 rows"):
            self.ui.click_row(self.snap().control(LIST), 7)

    def test_answers_a_message_box_and_reads_its_text(self):
        snap = self.snap()
        for button, answer in (("Yes", "answer: yes"), (IDNO, "answer: no")):
            self.ui.click(snap.control(ASK))
            box = self.ui.answer_message_box(button, pid=self.target.pid)
            self.assertEqual((box.text, box.message), ("Driver question", "Proceed with the test?"))
            self.assertEqual(sorted(b["id"] for b in box.buttons), [6, 7])
            self.ui.wait_text(self.window, ANSWER, answer)

    def test_no_message_box_is_a_bounded_failure(self):
        started = time.monotonic()
        with self.assertRaisesRegex(HarnessError, f"no message box shown by process {self.target.pid}"):
            self.ui.message_box(pid=self.target.pid, timeout=1)
        self.assertLess(time.monotonic() - started, 15)

    def test_sets_texts_and_selects_combo_items(self):
        snap = self.snap()
        self.assertEqual(self.ui.set_text(snap.control(EDIT), "D:\\Données\\总"), "D:\\Données\\总")
        self.ui.select(snap.control(COMBO), 2)
        self.ui.select(snap.control(COMBOEX), 1)
        self.ui.wait_text(self.window, CHOICE, "choice: 20")  # the parent heard CBN_SELCHANGE
        after = self.snap()
        self.assertEqual(after.text_of(EDIT), "D:\\Données\\总")
        self.assertEqual((after.control(COMBO).selected_index, after.text_of(COMBO)), (2, "gamma"))
        self.assertEqual(after.control(COMBOEX).selected_index, 1)
        with self.assertRaisesRegex(HarnessError, "no item 9"):
            self.ui.select(snap.control(COMBO), 9)

    def test_a_text_that_never_shows_is_a_bounded_failure_naming_the_control(self):
        with self.assertRaisesRegex(HarnessError, r"control 1008 of #32770 'Driver target'.* to show 'never'; "
                                                  r"last seen: Static id 1008 'clicks: \d+'"):
            self.ui.wait_text(self.window, CLICKS, "never", timeout=1)

    def test_a_missing_window_is_a_bounded_failure_naming_it(self):
        with self.assertRaisesRegex(HarnessError, "title 'No such window'.*within 1 s"):
            self.ui.wait_window(title="No such window", pid=self.target.pid, timeout=1)

    def test_screenshot_is_written_into_the_build_tree(self):
        path = self.ui.screenshot(self.window, "uidriver-target")
        self.assertEqual(path, os.path.join(os.path.dirname(self.env.tree), "screenshots", "uidriver-target.png"))
        self.assertEqual(png_size(path), (self.window.width, self.window.height))
        self.assertGreater(os.path.getsize(path), 1000)


MOUSE_KEY = "HKCU\\Control Panel\\Mouse"
REG = "C:\\windows\\system32\\reg.exe"


class SlowDoubleClickTest(WineTestCase):
    """Two real clicks on one row toggle it twice even when the double-click time
    is longer than any driver call takes, as on a fast machine it always is."""

    DOUBLE_CLICK_MS = 3000

    def reg(self, *args):
        return subprocess.run([WINE_RUN, REG, *args], env=self.env.environ(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60, text=True)

    def set_double_click_time(self):
        """Sets the prefix's double-click time for the programs started from now on; undone at the end."""
        query = self.reg("query", MOUSE_KEY, "/v", "DoubleClickSpeed")
        found = re.search(r"DoubleClickSpeed\s+REG_SZ\s+(\S+)", query.stdout)
        if found:
            self.addCleanup(self.reg, "add", MOUSE_KEY, "/v", "DoubleClickSpeed", "/d", found.group(1), "/f")
        else:
            self.addCleanup(self.reg, "delete", MOUSE_KEY, "/v", "DoubleClickSpeed", "/f")
        result = self.reg("add", MOUSE_KEY, "/v", "DoubleClickSpeed", "/d", str(self.DOUBLE_CLICK_MS), "/f")
        self.assertEqual(result.returncode, 0, result.stdout)

    def test_two_clicks_on_one_row_within_the_double_click_time_are_two_clicks(self):
        self.set_double_click_time()
        target = self.ui.start(target_program(self.env), name="driver-target-slow-double-click")
        self.addCleanup(self.ui.kill, target)
        window = self.ui.wait_window(title="Driver target", cls="#32770", pid=target.pid)
        listview = self.ui.controls(window).control(LIST)

        def images():
            return [row["image"] for row in self.ui.controls(window).control(LIST).rows]

        start = images()
        toggled = SELECTED if start[1] == NOT_SELECTED else NOT_SELECTED
        self.ui.click_row(listview, 1)
        wait_for("row 1 to toggle", lambda: images()[1] == toggled)
        self.ui.click_row(listview, 1)
        wait_for("row 1 to toggle back", lambda: images() == start)


class ProcessTest(WineTestCase):
    def test_started_program_ends_when_killed_and_its_windows_go(self):
        target = self.ui.start(target_program(self.env), name="driver-target-killed")
        window = self.ui.wait_window(title="Driver target", pid=target.pid)
        with self.assertRaisesRegex(HarnessError, "still runs"):
            self.ui.wait_exit(target, timeout=0.2)
        self.ui.kill(target)
        self.assertEqual(self.ui.wait_exit(target, timeout=5), 1, "the code TerminateProcess gives")
        self.assertEqual(self.ui.windows(pid=window.pid), [])
        with self.assertRaisesRegex(HarnessError, f"no window {window.hwnd} for controls: it is gone"):
            self.ui.controls(window)

    def test_the_close_box_or_escape_ends_the_program_with_its_code(self):
        for name, close in (("close", self.ui.close_window), ("escape", lambda w: self.ui.press_key(w, "escape"))):
            target = self.ui.start(target_program(self.env), name=f"driver-target-{name}")
            window = self.ui.wait_window(title="Driver target", pid=target.pid)
            close(window)
            time.sleep(1)  # the code is kept even when nobody asks while the process ends
            self.assertEqual(self.ui.wait_exit(target, timeout=10), 2, f"IDCANCEL after {name}")

    def test_arguments_are_quoted_and_a_tail_goes_unchanged(self):
        program = target_program(self.env)
        quoted = self.ui.start(program, "plain", "with blank", "C:\\a dir\\", 'say "hi"',
                               name="driver-target-arguments")
        tail = self.ui.start(program, tail="/uninstall=5,C:\\Program Files\\Demo", name="driver-target-tail")
        for process in (quoted, tail):
            self.ui.wait_window(title="Driver target", pid=process.pid)
        path = windows_path(program)
        self.assertEqual(quoted.output().splitlines()[0],
                         f'{path} plain "with blank" "C:\\a dir\\\\" "say \\"hi\\""')
        self.assertEqual(tail.output().splitlines()[0], f"{path} /uninstall=5,C:\\Program Files\\Demo")

    def test_a_programs_windows_include_those_of_programs_it_started_and_kill_ends_them(self):
        parent = self.ui.start(target_program(self.env), name="driver-target-parent")
        window = self.ui.wait_window(title="Driver target", pid=parent.pid)
        self.ui.click(self.ui.controls(window).control(SPAWN))
        child = self.ui.wait_window(title="Driver target child", pid=parent.pid)
        self.assertNotEqual(child.pid, parent.pid)
        self.ui.kill(parent)
        self.ui.wait_exit(parent, timeout=5)
        self.assertEqual([w for w in self.ui.windows() if w.pid == child.pid], [], "the child ended too")


if __name__ == "__main__":
    unittest.main()
