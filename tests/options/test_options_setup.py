"""The options dialog in the real setup of the example product built by
voxapack, under Wine: every feature with its indent, state icon, size and "Not
yet installed", the language box with the package's flags, a rescan after the
directory changes, and screenshots of the filled dialog per user language
(build/screenshots/options-setup-<lang>.png). The expected sizes are worked out
here from the package's own file list."""

import glob
import io
import os
import re
import shutil
import struct
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "harness"))
from voxa_e2e import WineTestCase, png_size, wait_for, windows_path  # noqa: E402

EXAMPLE = os.environ["VOXA_EXAMPLE_PACKAGE"]
LOCALES = {"en": "en_US.UTF-8", "fr": "fr_FR.UTF-8", "zh": "zh_CN.UTF-8"}
CAPTIONS = {"en": "Installation options", "fr": "Options d'installation", "zh": "安装选项"}
NOT_YET = {"en": "Not yet installed", "fr": "Pas encore installé", "zh": "尚未安装"}
SELECTED, NOT_SELECTED, REQUIRED = 0, 1, 2
IDOK, DIRECTORY, LIST, DISK, LANGUAGE = 1, 1005, 1006, 1009, 1011
FILETIME_EPOCH = 11644473600
ENGLISH, FRENCH = 1, 5
TAGS = {"EN": ENGLISH, "FR": FRENCH}


def package_entry(path, wanted):
    """An entry of the package appended to a setup: 64-byte slots "name,offset,size" before the trailer."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[-14:] == b"VOXASETUPDATA\0", f"{path} carries no package"
    directory, count = struct.unpack("<II", data[-22:-14])
    for n in range(count):
        slot = data[directory + 64 * n:directory + 64 * (n + 1)].split(b"\0")[0].decode("ascii")
        name, offset, size = slot.rsplit(",", 2)
        if name == wanted:
            return data[int(offset):int(offset) + int(size)]
    raise AssertionError(f"{path} has no entry {wanted}")


def file_list():
    with zipfile.ZipFile(io.BytesIO(package_entry(EXAMPLE, "filelist.zip"))) as z:
        return z.read("filelist.txt").decode("cp1252").splitlines()


def language_matches(tags, code):
    if not tags:
        return True
    for tag in re.findall(r"\[([^\]]*)", tags):
        if (tag[:1].isdigit() and int(re.match(r"\d+", tag).group()) == code) or TAGS.get(tag[:2].upper()) == code:
            return True
    return False


def format_size(size):
    if size <= 0x100000:
        return f"{size // 1024} K"
    return f"{size // 0x100000}.{min(9, size % 0x100000 // 0x19800)} M"


def admitted(mask):
    """The system filter for 32-bit Wine, for the masks a default build writes (every system)."""
    if mask & 0x8000 and not mask & 0x4000:
        return False
    return mask == 0 or bool(mask & 1)


def resolve(text, code):
    if "|" not in text:
        return text
    alternatives = text.split("|")
    for alternative in alternatives:
        if alternative == "" or ("[" in alternative and language_matches(alternative[alternative.index("["):], code)):
            return alternative.split("[")[0]
    return alternatives[-1].split("[")[0]


def expected_rows(code):
    """(name, image, size) per feature, as the dialog shows them for a language."""
    lines = file_list()
    features = [line.split(",") for line in lines if line.startswith("#")]
    files = [line.split(",") for line in lines if line and line[0] not in "#$"]
    rows = []
    for number, fields in enumerate(features):
        state, level = int(fields[2]), int(fields[3])
        name = resolve(fields[1], code)
        image = REQUIRED if state & 1 and level == -1 else SELECTED if state & 3 else NOT_SELECTED
        size = sum(int(f[5]) for f in files
                   if int(f[0]) == number and language_matches(f[8], code) and admitted(int(f[15] or 0)))
        rows.append((" " * 10 * (level + 1) + name if level >= 0 else name, image, format_size(size)))
    return rows


class SetupOptionsTest(WineTestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="options-setup-", dir=self.env.tree)
        self.addCleanup(shutil.rmtree, self.work, True)
        # A fresh machine: no earlier installation, no working directory of another run.
        drive = os.path.join(self.env.state, "prefix", "drive_c")
        for old in glob.glob(os.path.join(drive, "Program Files*", "Voxa Demo")) + \
                glob.glob(os.path.join(drive, "users", "*", "Temp", "voxasetup-*")):
            shutil.rmtree(old, ignore_errors=True)

    def open_setup(self, lang):
        locale = LOCALES[lang]
        process = self.ui.start(EXAMPLE, name=f"options-setup-{lang}",
                                env={"WINEDLLOVERRIDES": "unicows=n", "LANG": locale, "LC_ALL": locale,
                                     "TZ": "UTC"})
        self.addCleanup(self.ui.kill, process)
        window = self.ui.wait_window(title=CAPTIONS[lang], pid=process.pid, timeout=60)
        self.ui.wait_control(window, IDOK, "be enabled", lambda c: c.enabled, timeout=30)
        return process, window

    def check_rows(self, window, code, lang):
        rows = self.ui.controls(window).control(LIST).rows
        self.assertEqual([(r["texts"][0], r["image"], r["texts"][1]) for r in rows], expected_rows(code))
        self.assertEqual([r["texts"][2] for r in rows], [NOT_YET[lang]] * len(rows))

    def check_filled(self, lang):
        process, window = self.open_setup(lang)
        code = FRENCH if lang == "fr" else ENGLISH
        self.check_rows(window, code, lang)
        snap = self.ui.controls(window)
        combo = snap.control(LANGUAGE, "ComboBoxEx32")
        self.assertEqual([i["data"] for i in combo.items], [0, 1], "English and French only")
        self.assertEqual(combo.items[combo.selected_index]["data"], 1 if lang == "fr" else 0)
        self.assertTrue(snap.text_of(DISK).endswith((" K", " M")), snap.text_of(DISK))
        path = self.ui.screenshot(window, f"options-setup-{lang}")
        self.assertEqual(png_size(path), (window.width, window.height))

    def test_english_user_sees_every_feature_not_yet_installed(self):
        self.check_filled("en")

    def test_french_user_sees_the_french_names_and_files(self):
        self.check_filled("fr")

    def test_chinese_user_gets_the_first_flag_of_a_package_without_chinese(self):
        self.check_filled("zh")

    def test_a_click_deselects_the_nested_samples_but_not_the_required_program(self):
        process, window = self.open_setup("en")
        listview = self.ui.controls(window).control(LIST)
        self.ui.click_row(listview, 0)
        self.ui.click_row(listview, 1)
        self.ui.wait_control(window, IDOK, "be enabled", lambda c: c.enabled, timeout=30)
        snap = self.ui.controls(window)
        self.assertEqual([r["image"] for r in snap.control(LIST).rows], [REQUIRED, NOT_SELECTED, NOT_SELECTED])
        program = expected_rows(ENGLISH)[0][2]
        self.assertEqual(snap.text_of(DISK), "Necessary disk space : " + program, "only the program is installed")

    def test_a_directory_holding_the_program_rescans_to_up_to_date_and_older_samples_must_be_updated(self):
        process, window = self.open_setup("en")
        folder = os.path.join(self.work, "Voxa Demo")
        for line in file_list():
            fields = line.split(",")
            if not line or line[0] in "#$" or fields[0] == "2" or not language_matches(fields[8], ENGLISH):
                continue
            path = os.path.join(folder, fields[3].replace("<InstallDir>", "").strip("\\"), fields[4])
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.truncate(int(fields[5]))
            recorded = (int(fields[7], 16) << 32 | int(fields[6], 16)) / 10_000_000 - FILETIME_EPOCH
            os.utime(path, (recorded, recorded - (1 if fields[0] == "1" else 0)))
        self.ui.set_text(self.ui.controls(window).control(DIRECTORY), windows_path(folder))
        wait_for("the rescan of the new directory",
                 lambda: [r["texts"][2] for r in self.ui.controls(window).control(LIST).rows]
                 == ["Up to date", "Must be updated", NOT_YET["en"]], timeout=30)
        self.ui.wait_control(window, IDOK, "be enabled", lambda c: c.enabled, timeout=30)


if __name__ == "__main__":
    unittest.main()
