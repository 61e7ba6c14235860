"""Dialogs 102 (progress), 129 (options) and 149 (splash) as Wine creates them
from the executable's resources in each user language: documented ids and
texts, and one screenshot each (build/screenshots/dialog-<id>-<lang>.png)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from voxa_e2e import WineTestCase, png_size  # noqa: E402

SUPPORT_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support")
sys.path.insert(0, SUPPORT_DIR)
from dialog_texts import read_dialog_texts  # noqa: E402

LOCALES = {"en": "en_US.UTF-8", "fr": "fr_FR.UTF-8", "zh": "zh_CN.UTF-8"}
DIALOGS = (102, 129, 149)  # progress, options, splash


def expected(dialog, lang):
    """The caption, (id, class, text) of controls with an id, and texts of
    controls without one (id -1), from the shared table of dialog texts."""
    rows = [row for row in read_dialog_texts() if row.dialog == dialog]
    caption = next(row.texts[lang] for row in rows if row.control == "caption")
    controls = [(row.control, row.cls, row.texts[lang]) for row in rows if row.control not in ("caption", -1)]
    unnamed = [row.texts[lang] for row in rows if row.control == -1]
    return caption, controls, unnamed


# Controls every language variant has, whatever their text: (id, class).
COMMON_CONTROLS = {
    102: [(1002, "msctls_progress32"), (1003, "msctls_progress32"), (1004, "Static")],
    129: [(1005, "Edit"), (1006, "SysListView32"), (1009, "Static"), (1011, "ComboBoxEx32")],
    149: [],
}

SS_BITMAP, SS_TYPEMASK = 0x0E, 0x1F


class DialogTest(WineTestCase):
    def show(self, dialog, lang):
        """The preview process, snapshot and window of the dialog shown under the language's locale."""
        locale = LOCALES[lang]
        program = os.environ.get("VOXA_DIALOG_PREVIEW") or self.env.program("dialog_preview")
        preview = self.ui.start(program, str(dialog), name=f"dialog-{dialog}-{lang}",
                                env={"LANG": locale, "LC_ALL": locale})
        window = self.ui.wait_window(cls="#32770", pid=preview.pid)
        return preview, self.ui.controls(window), window

    def check(self, snap, window, dialog, lang):
        caption, controls, unnamed = expected(dialog, lang)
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

    def check_progress(self, snap):
        bitmaps = [c for c in snap.controls if c.cls == "Static" and c.style & SS_TYPEMASK == SS_BITMAP]
        self.assertEqual(len(bitmaps), 2, "logo and banner pictures")
        self.assertEqual(snap.text_of(1004), "")

    def check_options(self, snap):
        install, uninstall = snap.control(1), snap.control(4)
        self.assertEqual((install.visible, install.enabled), (True, True))
        self.assertEqual((uninstall.visible, uninstall.enabled), (False, False))
        self.assertEqual(install.rect, uninstall.rect, "Uninstall takes Install's place")
        self.assertEqual(snap.control(1006).rows, [])

    def test_every_dialog_in_every_language(self):
        own_checks = {102: self.check_progress, 129: self.check_options, 149: lambda snap: None}
        for dialog in DIALOGS:
            for lang in LOCALES:
                with self.subTest(dialog=dialog, lang=lang):
                    preview, snap, window = self.show(dialog, lang)
                    try:
                        self.check(snap, window, dialog, lang)
                        own_checks[dialog](snap)
                    finally:
                        self.ui.kill(preview)

if __name__ == "__main__":
    unittest.main()
