"""Dialogs 102 (progress), 129 (options) and 149 (splash) as Wine creates them
from the executable's resources in each user language: documented ids and
texts, and one screenshot each (build/screenshots/dialog-<id>-<lang>.png)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from voxa_e2e import WineTestCase, png_size  # noqa: E402

LOCALES = {"en": "en_US.UTF-8", "fr": "fr_FR.UTF-8", "zh": "zh_CN.UTF-8"}

# Per dialog and language: the caption, then (id, class, text) of controls with
# an id, then texts of controls without one (id -1).
EXPECTED = {
    102: {
        "en": ("VOXA setup - 1.000", [(2, "Button", "Cancel"), (1001, "Static", "Initializing...")],
               ["Total progression"]),
        "fr": ("VOXA installation - 1.000", [(2, "Button", "Annuler"), (1001, "Static", "Initialisation ...")],
               ["Progression totale"]),
        "zh": ("VOXA 设置 - 1.000", [(2, "Button", "取消"), (1001, "Static", "初始化...")], ["总进程"]),
    },
    129: {
        "en": ("Installation options", [(1, "Button", "Install"), (2, "Button", "Cancel"),
                                        (4, "Button", "Uninstall"), (1007, "Button", "...")],
               ["Installation directory", "Language"]),
        "fr": ("Options d'installation", [(1, "Button", "Installer"), (2, "Button", "Annuler"),
                                          (4, "Button", "Désinstaller"), (1007, "Button", "...")],
               ["Répertoire d'installation", "Langage"]),
        "zh": ("安装选项", [(1, "Button", "安装"), (2, "Button", "取消"), (4, "Button", "卸载"),
                        (1007, "Button", "...")],
               ["安装目录", "语言"]),
    },
    149: {
        "en": ("", [], ["Initializing VOXASETUP ..."]),
        "fr": ("", [], ["VOXASETUP s'initialise ..."]),
        "zh": ("", [], ["初始化VOXA设置 ..."]),
    },
}

# Controls every language variant has, whatever their text: (id, class).
COMMON_CONTROLS = {
    102: [(1002, "msctls_progress32"), (1003, "msctls_progress32"), (1004, "Static")],
    129: [(1005, "Edit"), (1006, "SysListView32"), (1009, "Static"), (1011, "ComboBoxEx32")],
    149: [],
}

SS_BITMAP, SS_TYPEMASK = 0x0E, 0x1F


class DialogTest(WineTestCase):
    def show(self, dialog, lang):
        """The snapshot and window of the dialog shown under the language's locale."""
        locale = LOCALES[lang]
        program = os.environ.get("VOXA_DIALOG_PREVIEW") or self.env.program("dialog_preview")
        preview = self.ui.start(program, str(dialog), name=f"dialog-{dialog}-{lang}",
                                env={"LANG": locale, "LC_ALL": locale})
        self.addCleanup(self.ui.kill, preview)
        window = self.ui.wait_window(cls="#32770", pid=preview.pid)
        return self.ui.controls(window), window

    def check(self, dialog, lang):
        snap, window = self.show(dialog, lang)
        caption, controls, unnamed = EXPECTED[dialog][lang]
        self.assertEqual(snap.text, caption)
        for control_id, cls, text in controls:
            self.assertEqual(snap.control(control_id, cls).text, text, f"control {control_id} of dialog {dialog}")
        for control_id, cls in COMMON_CONTROLS[dialog]:
            snap.control(control_id, cls)
        for text in unnamed:
            self.assertEqual(snap.find_text(text).id, -1, f"{text!r} is a static without id")
        self.assertTrue(all(c.visible for c in snap.controls if c.id != 4), "every control but Uninstall shows")
        path = self.ui.screenshot(window, f"dialog-{dialog}-{lang}")
        self.assertEqual(png_size(path), (window.width, window.height))
        return snap

    def check_progress(self, lang):
        snap = self.check(102, lang)
        bitmaps = [c for c in snap.controls if c.cls == "Static" and c.style & SS_TYPEMASK == SS_BITMAP]
        self.assertEqual(len(bitmaps), 2, "logo and banner pictures")
        self.assertEqual(snap.text_of(1004), "")

    def check_options(self, lang):
        snap = self.check(129, lang)
        install, uninstall = snap.control(1), snap.control(4)
        self.assertEqual((install.visible, install.enabled), (True, True))
        self.assertEqual((uninstall.visible, uninstall.enabled), (False, False))
        self.assertEqual(install.rect, uninstall.rect, "Uninstall takes Install's place")
        self.assertEqual(snap.control(1006).rows, [])

    def test_english_progress(self):
        self.check_progress("en")

    def test_french_progress(self):
        self.check_progress("fr")

    def test_chinese_progress(self):
        self.check_progress("zh")

    def test_english_options(self):
        self.check_options("en")

    def test_french_options(self):
        self.check_options("fr")

    def test_chinese_options(self):
        self.check_options("zh")

    def test_english_splash(self):
        self.check(149, "en")

    def test_french_splash(self):
        self.check(149, "fr")

    def test_chinese_splash(self):
        self.check(149, "zh")


if __name__ == "__main__":
    unittest.main()
