"""The options dialog under Wine, shown by options_preview over a file list:
rows with their indent, state icon, size and status, the language box of flags,
the disk-space text, toggling rows by click and double click, a rescan after a
language or directory change, Install, Uninstall and the Cancel question, and
screenshots of the filled dialog in English, French and Chinese
(build/screenshots/options-<lang>.png)."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from voxa_e2e import WineTestCase, png_size, wait_for, windows_path  # noqa: E402

LOCALES = {"en": "en_US.UTF-8", "fr": "fr_FR.UTF-8", "zh": "zh_CN.UTF-8"}
TEXTS = {
    "en": {"not": "Not yet installed", "up": "Up to date", "must": "Must be updated", "checking": "Checking...",
           "disk": "Necessary disk space : ", "columns": ["Features", "Size", "Current installation"],
           "question": "Do you really want to cancel installation ?", "yes": "Yes", "no": "No"},
    "fr": {"not": "Pas encore installé", "up": "Dernière version déjà installée", "checking": "Recherche...",
           "disk": "Espace disque nécessaire : ", "columns": ["Fonctionnalités", "Taille", "Installation existante"]},
    "zh": {"not": "尚未安装", "up": "最新", "checking": "检查...", "disk": "必要的磁盘空间 : ",
           "columns": ["特征", "大小", "目前的安装"]},
}
SELECTED, NOT_SELECTED, REQUIRED = 0, 1, 2   # image indices: icons 132, 133, 134 in this order
IDOK, IDCANCEL, UNINSTALL, DIRECTORY, LIST, DISK, LANGUAGE = 1, 2, 4, 1005, 1006, 1009, 1011

# A recorded time: 15 July 2024 12:00:00, a summer date.
RECORDED_UNIX = 1721044800
FILETIME_EPOCH = 11644473600


def filetime(unix_seconds):
    return (unix_seconds + FILETIME_EPOCH) * 10_000_000


def file_line(feature, name, size, languages="", mask=0, unix=RECORDED_UNIX):
    t = filetime(unix)
    return (f"{feature},0,0,<InstallDir>,{name},{size},{t & 0xFFFFFFFF:08x},{t >> 32:08x},{languages},"
            f"0,,,,0,0,{mask},0,,0,,2,\n")


FEATURES = [
    "#0,Core,1,-1,0\n",                       # required, top level
    "#1,Documentation,1,0,0\n",               # required on a nested feature: only selected
    "#2,Exemples[FR]|示例[CH]|Examples,2,1,0\n",  # selected by default, two steps in
    "#3,Extras,0,-1,0\n",                     # not selected
    "#4,Drivers,4,2,0\n",                     # the value 4 is ignored
]
FILES = [
    ("core.exe", 0, 1048576, "", 0),
    ("core.dll", 0, 1024, "", 0),
    ("doc.chm", 1, 2097151, "", 0),
    ("example-en.txt", 2, 1153024, "[EN][CH]", 0),
    ("exemple-fr.txt", 2, 4096, "[FR]", 0),
    ("extras.dat", 3, 1048576, "", 0),
    ("driver64.sys", 4, 3145728, "", 0x8001),  # 64-bit systems only
]
NAMES = {"en": ["Core", " " * 10 + "Documentation", " " * 20 + "Examples", "Extras", " " * 30 + "Drivers"],
         "fr": ["Core", " " * 10 + "Documentation", " " * 20 + "Exemples", "Extras", " " * 30 + "Drivers"],
         "zh": ["Core", " " * 10 + "Documentation", " " * 20 + "示例", "Extras", " " * 30 + "Drivers"]}
IMAGES = [REQUIRED, SELECTED, SELECTED, NOT_SELECTED, NOT_SELECTED]
SIZES = {"en": ["1.0 M", "1.9 M", "1.1 M", "1024 K", "0 K"], "fr": ["1.0 M", "1.9 M", "4 K", "1024 K", "0 K"]}
SIZES["zh"] = SIZES["en"]


class OptionsDialogTest(WineTestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="options-e2e-", dir=self.env.tree)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.install = os.path.join(self.work, "install")
        self.filelist = os.path.join(self.work, "filelist.txt")
        lines = list(FEATURES) + [file_line(f, n, s, l, m) for n, f, s, l, m in FILES]
        with open(self.filelist, "w", encoding="gbk", newline="\r\n") as f:
            f.write("".join(lines).replace("\r\n", "\n"))

    def install_file(self, name, size, unix=RECORDED_UNIX):
        os.makedirs(self.install, exist_ok=True)
        path = os.path.join(self.install, name)
        with open(path, "wb") as f:
            f.truncate(size)
        os.utime(path, (unix, unix))

    def open_dialog(self, lang="en", *extra, name=None, zone="UTC"):
        locale = LOCALES[lang]
        program = os.environ.get("VOXA_OPTIONS_PREVIEW")
        proc = self.ui.start(program, windows_path(self.filelist), windows_path(self.install), *extra,
                             name=name or f"options-{lang}", env={"LANG": locale, "LC_ALL": locale, "TZ": zone})
        self.addCleanup(self.ui.kill, proc)
        window = self.ui.wait_window(cls="#32770", pid=proc.pid)
        return proc, window

    def wait_ready(self, window, button=IDOK):
        """Waits until the scan has served every request: the visible button is enabled."""
        self.ui.wait_control(window, button, "be enabled", lambda c: c.enabled, timeout=20)
        return self.ui.controls(window)

    def result(self, proc):
        self.assertEqual(self.ui.wait_exit(proc), 0, proc.output())
        return dict(line.split(": ", 1) for line in proc.output().splitlines() if ": " in line)

    def check_filled(self, lang):
        proc, window = self.open_dialog(lang)
        snap = self.wait_ready(window)
        texts = TEXTS[lang]
        listview = snap.control(LIST, "SysListView32")
        self.assertEqual([c["text"] for c in listview.columns], texts["columns"])
        width = listview.columns[0]["width"] * 2
        self.assertAlmostEqual(listview.columns[1]["width"], width // 5, delta=1)
        self.assertAlmostEqual(listview.columns[2]["width"], width // 3, delta=1)
        rows = listview.rows
        self.assertEqual([r["texts"][0] for r in rows], NAMES[lang])
        self.assertEqual([r["image"] for r in rows], IMAGES)
        self.assertEqual([r["texts"][1] for r in rows], SIZES[lang])
        self.assertEqual([r["texts"][2] for r in rows], [texts["not"]] * 5)
        combo = snap.control(LANGUAGE, "ComboBoxEx32")
        self.assertEqual(combo.count, 15)
        self.assertEqual([i["data"] for i in combo.items], list(range(15)))
        self.assertTrue(all(i["text"] == "" for i in combo.items), "flags only")
        # The flag images as the list adds them: 138 (French) first, 139 (English) second ...
        self.assertEqual([i["image"] for i in combo.items][:3], [1, 0, 2])
        self.assertEqual(combo.items[combo.selected_index]["data"], {"en": 0, "fr": 1, "zh": 6}[lang])
        self.assertEqual(snap.text_of(DIRECTORY), windows_path(self.install))
        disk = {"en": "4.1 M", "fr": "3.0 M", "zh": "4.1 M"}[lang]
        self.assertEqual(snap.text_of(DISK), texts["disk"] + disk)
        path = self.ui.screenshot(window, f"options-{lang}")
        self.assertEqual(png_size(path), (window.width, window.height))
        return proc, window

    def test_english_dialog_shows_every_feature_with_indent_icon_size_and_status(self):
        self.check_filled("en")

    def test_french_dialog(self):
        self.check_filled("fr")

    def test_chinese_dialog(self):
        self.check_filled("zh")

    def test_installed_files_read_up_to_date_or_must_be_updated_and_preselect_their_feature(self):
        for name, _, size, _, _ in FILES[:3]:
            self.install_file(name, size, RECORDED_UNIX - 1 if name == "doc.chm" else RECORDED_UNIX)
        self.install_file("extras.dat", 1048576, RECORDED_UNIX + 3600)
        proc, window = self.open_dialog()
        rows = self.wait_ready(window).control(LIST).rows
        texts = TEXTS["en"]
        self.assertEqual([r["texts"][2] for r in rows],
                         [texts["up"], texts["must"], texts["not"], texts["up"], texts["not"]])
        self.assertEqual(rows[3]["image"], SELECTED, "an installed feature is shown selected")
        self.assertEqual(self.ui.controls(window).text_of(DISK), texts["disk"] + "1.1 M")
        self.ui.click(self.ui.controls(window).control(IDOK))
        result = self.result(proc)
        self.assertEqual(result["selected"], "1,1,1,1,0")
        self.assertEqual(result["record 0"], f"1048576,{filetime(RECORDED_UNIX) & 0xFFFFFFFF:08x},"
                                             f"{filetime(RECORDED_UNIX) >> 32:08x}")
        self.assertEqual(result["upgrade_notice"], "1")

    def test_installations_of_summer_and_winter_read_up_to_date_whatever_the_season_now(self):
        # Recorded wall-clock times in Paris (UTC+2 in July, UTC+1 in January); the
        # installed copies carry the UTC times an installation then left on disk.
        july, january = RECORDED_UNIX, 1705320000  # 15 July and 15 January 2024, 12:00
        lines = ["#0,Summer,0,-1,0\n", "#1,Winter,0,-1,0\n", "#2,Late,0,-1,0\n",
                 file_line(0, "summer.dat", 10, unix=july), file_line(1, "winter.dat", 10, unix=january),
                 file_line(2, "late.dat", 10, unix=july)]
        with open(self.filelist, "w", newline="\r\n") as f:
            f.write("".join(lines).replace("\r\n", "\n"))
        self.install_file("summer.dat", 10, july - 2 * 3600)
        self.install_file("winter.dat", 10, january - 3600)
        self.install_file("late.dat", 10, july - 2 * 3600 - 1)
        proc, window = self.open_dialog(name="options-paris", zone="Europe/Paris")
        rows = self.wait_ready(window).control(LIST).rows
        texts = TEXTS["en"]
        self.assertEqual([r["texts"][2] for r in rows], [texts["up"], texts["up"], texts["must"]])

    def test_a_click_toggles_a_nested_feature_but_not_a_required_top_level_one_and_only_recomputes_sizes(self):
        self.install_file("extras.dat", 1048576)
        proc, window = self.open_dialog()
        listview = self.wait_ready(window).control(LIST)
        self.ui.click_row(listview, 0)
        self.ui.click_row(listview, 1)
        self.ui.click_row(listview, 3)
        snap = self.wait_ready(window)
        rows = snap.control(LIST).rows
        self.assertEqual([r["image"] for r in rows], [REQUIRED, NOT_SELECTED, SELECTED, NOT_SELECTED, NOT_SELECTED])
        self.assertFalse(any(r["selected"] for r in rows), "rows never stay highlighted")
        self.assertEqual(rows[3]["texts"][2], TEXTS["en"]["up"], "a click does not rescan")
        # Core 1.0 M and Examples 1.1 M to install, the installed Extras (1 M) to remove.
        self.assertEqual(snap.text_of(DISK), TEXTS["en"]["disk"] + "1.1 M")
        self.ui.click(snap.control(IDOK))
        self.assertEqual(self.result(proc)["selected"], "1,0,1,0,0")

    def test_a_double_click_toggles_a_row_once(self):
        proc, window = self.open_dialog()
        listview = self.wait_ready(window).control(LIST)
        self.ui.click_row(listview, 3, double=True)
        self.assertEqual(self.wait_ready(window).control(LIST).rows[3]["image"], SELECTED)
        self.ui.click_row(listview, 2, double=True)
        self.assertEqual(self.wait_ready(window).control(LIST).rows[2]["image"], NOT_SELECTED)

    def test_changing_the_language_rescans_in_that_language(self):
        self.install_file("exemple-fr.txt", 4096)
        proc, window = self.open_dialog()
        snap = self.wait_ready(window)
        self.assertEqual(snap.control(LIST).rows[2]["texts"][2], TEXTS["en"]["not"])
        self.ui.select(snap.control(LANGUAGE), 1)  # the French flag
        wait_for("the French rows", lambda: self.ui.controls(window).control(LIST).rows[2]["texts"][1:]
                 == ["4 K", TEXTS["en"]["up"]], timeout=20)
        self.wait_ready(window)
        self.ui.click(self.ui.controls(window).control(IDOK))
        result = self.result(proc)
        self.assertEqual(result["language"], "5")
        self.assertEqual(result["record 4"][:5], "4096,")
        self.assertEqual(result["record 3"], "")

    def test_changing_the_directory_rescans_it_and_install_takes_it(self):
        proc, window = self.open_dialog()
        snap = self.wait_ready(window)
        other = os.path.join(self.work, "other")
        os.makedirs(other)
        with open(os.path.join(other, "extras.dat"), "wb") as f:
            f.truncate(1048576)
        os.utime(os.path.join(other, "extras.dat"), (RECORDED_UNIX, RECORDED_UNIX))
        self.ui.set_text(snap.control(DIRECTORY), windows_path(other))
        wait_for("Extras found in the new directory",
                 lambda: self.ui.controls(window).control(LIST).rows[3]["texts"][2] == TEXTS["en"]["up"], timeout=20)
        self.ui.click(self.wait_ready(window).control(IDOK))
        result = self.result(proc)
        self.assertEqual(result["directory"], windows_path(other))
        self.assertEqual(result["selected"], "1,1,1,0,0", "the preselection ran once, on opening")

    def test_the_folder_browser_cancelled_changes_nothing(self):
        proc, window = self.open_dialog()
        snap = self.wait_ready(window)
        self.ui.click(snap.control(1007))
        browser = wait_for("the folder browser", lambda: [w for w in self.ui.windows(pid=proc.pid, cls="#32770")
                                                          if w.visible and w.hwnd != window.hwnd])[0]
        self.ui.click(self.ui.controls(browser).control(IDCANCEL))
        self.ui.wait_gone(browser)
        snap = self.wait_ready(window)
        self.assertEqual(snap.text_of(DIRECTORY), windows_path(self.install))
        self.assertEqual(snap.control(LIST).rows[0]["texts"][2], TEXTS["en"]["not"])
        self.ui.click(snap.control(IDOK))
        result = self.result(proc)
        self.assertEqual((result["directory"], result["upgrade_notice"]), (windows_path(self.install), "1"))

    def test_cancel_answered_no_stays_and_yes_ends_cancelled(self):
        proc, window = self.open_dialog()
        snap = self.wait_ready(window)
        self.ui.click(snap.control(IDCANCEL))
        box = self.ui.answer_message_box("No", pid=proc.pid)
        self.assertEqual(box.message, TEXTS["en"]["question"])
        self.assertIsNone(proc.exit_code())
        self.assertTrue(self.wait_ready(window).control(IDOK).enabled, "the dialog still works")
        self.ui.close_window(window)  # the close box asks the same question
        self.ui.answer_message_box("Yes", pid=proc.pid)
        self.assertEqual(self.ui.wait_exit(proc), 3)
        self.assertIn("result: cancelled", proc.output())

    def test_uninstall_mode_shows_only_uninstall_and_returns_no_feature(self):
        for name, _, size, _, _ in FILES[:2]:
            self.install_file(name, size)
        proc, window = self.open_dialog("en", "--uninstall", "1", name="options-uninstall")
        snap = self.wait_ready(window, UNINSTALL)
        install, uninstall = snap.control(IDOK), snap.control(UNINSTALL)
        self.assertEqual((install.visible, uninstall.visible, uninstall.enabled), (False, True, True))
        for control in (DIRECTORY, LIST, LANGUAGE, 1007):
            self.assertFalse(snap.control(control).enabled, f"control {control} is locked")
        rows = snap.control(LIST).rows
        self.assertEqual([r["image"] for r in rows], [SELECTED] + [NOT_SELECTED] * 4,
                         "every row starts unselected; the installed Core is preselected")
        self.ui.click(uninstall)
        result = self.result(proc)
        self.assertEqual((result["selected"], result["remove_all"]), ("0,0,0,0,0", "1"))
        self.assertEqual(result["directory"], windows_path(self.install))

    def test_a_package_offering_no_language_shows_english_alone(self):
        proc, window = self.open_dialog("fr", "--flags", str(0x7FFF), name="options-no-language")
        combo = self.wait_ready(window).control(LANGUAGE)
        self.assertEqual((combo.count, combo.selected_index, combo.items[0]["data"]), (1, 0, 0))
        self.ui.click(self.ui.controls(window).control(IDOK))
        self.assertEqual(self.result(proc)["language"], "1")

    def test_english_not_offered_preselects_the_first_flag_for_an_english_user(self):
        proc, window = self.open_dialog("en", "--flags", "1", name="options-no-english")
        snap = self.wait_ready(window)
        combo = snap.control(LANGUAGE)
        self.assertEqual((combo.count, combo.selected_index, combo.items[0]["data"]), (14, 0, 1))
        self.assertEqual(snap.control(LIST).rows[2]["texts"][0], " " * 20 + "Exemples")
        self.ui.click(snap.control(IDOK))
        self.assertEqual(self.result(proc)["language"], "5")


if __name__ == "__main__":
    unittest.main()
