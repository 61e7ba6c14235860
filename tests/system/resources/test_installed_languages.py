"""The real setup under Wine on a product built by voxapack whose programs ask
for the resource step: installed in German, French, Chinese and Taiwan
(2006), each program keeps one language per resource (read back with pefile
by check_languages.py), still starts, and keeps the last-write time of its
twin installed without the step; a text file marked for the step stays as
it was. The product's logo shows first, centred and topmost
(build/screenshots/logo-setup.png)."""

import os
import shutil
import subprocess
import tempfile
import unittest

from voxa_e2e import WineTestCase, windows_path

VOXAPACK = os.environ["VOXA_VOXAPACK"]
STUB = os.environ["VOXA_STUB"]
UNICOWS = os.environ["VOXA_UNICOWS"]
FIXTURES = os.environ["VOXA_FIXTURES"]
DEBIAN_PYTHON = os.environ["VOXA_DEBIAN_PYTHON"]
CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_languages.py")
# Wine prefers its builtin unicows.dll, even for a full path: the setup must get the package's.
ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}

IDOK, DIRECTORY, LANGUAGE = 1, 1005, 1011
WS_POPUP = 0x80000000
# The language box holds the offered languages in the table's order.
LANGUAGES = ["English", "French", "German", "Chinese", "Taiwan"]
# Installation language -> (box entry, exit code of the installed bilingual
# and Chinese programs: the number in their remaining string table).
RUNS = {"german": ("German", 1, 1), "french": ("French", 5, 1), "chinese": ("Chinese", 1, 404),
        "taiwan": ("Taiwan", 1, 1)}
RECORDED = 1_600_000_000  # an even second, as the archives record times

PRODUCT = """
[product]
name = "Resource Demo"
version = "1.0"
company = "Voxa Tests"
directory = '<ProgramFiles>\\Resource Demo'
languages = {languages}
logo = "logo.bmp"

[[feature]]
name = "Programs"
required = true

  [[feature.files]]
  source = "step/*"
  transfer_resources = true

  [[feature.files]]
  source = "plain/*"
"""


def logo_bitmap(width=200, height=100):
    stride = (width * 3 + 3) // 4 * 4
    row = bytes((0, 128, 255)) * width
    bits = row.ljust(stride, b"\0") * height
    info = (40).to_bytes(4, "little") + width.to_bytes(4, "little") + height.to_bytes(4, "little") + \
        (1).to_bytes(2, "little") + (24).to_bytes(2, "little") + bytes(24)
    header = b"BM" + (14 + 40 + len(bits)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    return header + info + bits


class InstalledLanguages(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.work = tempfile.mkdtemp(prefix="resources-e2e-", dir=cls.env.tree)
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        source = os.path.join(cls.work, "product")
        for folder in ("step", "plain"):
            os.makedirs(os.path.join(source, folder))
        for name in ("bilingual", "chinese", "english"):
            shutil.copy(os.path.join(FIXTURES, f"fixture_{name}.exe"), os.path.join(source, "step", f"{name}.exe"))
        shutil.copy(os.path.join(FIXTURES, "fixture_bilingual.exe"), os.path.join(source, "plain", "twin.exe"))
        with open(os.path.join(source, "step", "notes.txt"), "wb") as f:
            f.write(b"not a program\r\n")
        with open(os.path.join(source, "logo.bmp"), "wb") as f:
            f.write(logo_bitmap())
        for folder in ("step", "plain"):
            for name in os.listdir(os.path.join(source, folder)):
                os.utime(os.path.join(source, folder, name), (RECORDED, RECORDED))
        description = os.path.join(source, "product.toml")
        with open(description, "w") as f:
            f.write(PRODUCT.format(languages="[" + ", ".join(f'"{n}"' for n in LANGUAGES) + "]"))
        cls.setup = os.path.join(cls.work, "setup.exe")
        subprocess.run([VOXAPACK, "build", description, "-o", cls.setup, "--stub", STUB, "--unicows", UNICOWS,
                        "--no-progress"], check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        cls.cases = os.path.join(cls.work, "cases")
        os.makedirs(cls.cases)

    def install(self, run, language, with_logo):
        target = os.path.join(self.work, f"install-{run}")
        process = self.ui.start(self.setup, env=ENVIRONMENT)
        self.addCleanup(self.ui.kill, process)
        if with_logo:
            logo = self.ui.wait_window(cls="Static", pid=process.pid, timeout=60)
            self.assertEqual((logo.rect["left"], logo.rect["top"], logo.width, logo.height),
                             ((1280 - 200) // 2, (1024 - 100) // 2, 200, 100))
            self.assertTrue(logo.style & WS_POPUP)
            subprocess.run(["import", "-display", self.env.display, "-window", "root", "-crop",
                            f"200x100+{logo.rect['left']}+{logo.rect['top']}", "+repage",
                            os.path.join(self.env.screenshots, "logo-setup.png")], check=True)
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        controls = self.ui.controls(dialog)
        self.ui.set_text(controls.control(DIRECTORY), windows_path(target))
        self.ui.select(controls.control(LANGUAGE), LANGUAGES.index(language))
        self.ui.click(self.ui.controls(dialog).control(IDOK))
        box = self.ui.answer_message_box("OK", pid=process.pid, timeout=120)
        self.assertEqual(box.message, "Installation done.")
        self.ui.wait_exit(process, timeout=60)
        return target

    def test_each_language(self):
        os.makedirs(self.env.screenshots, exist_ok=True)
        for number, (run, (language, bilingual_exit, chinese_exit)) in enumerate(RUNS.items()):
            with self.subTest(run=run):
                target = self.install(run, language, with_logo=number == 0)
                for name in ("bilingual", "chinese", "english"):
                    shutil.copy(os.path.join(target, f"{name}.exe"), os.path.join(self.cases, f"setup-{run}-{name}.exe"))
                twin = os.stat(os.path.join(target, "twin.exe")).st_mtime_ns
                for name in ("bilingual.exe", "chinese.exe", "english.exe", "notes.txt"):
                    self.assertEqual(os.stat(os.path.join(target, name)).st_mtime_ns, twin, name)
                with open(os.path.join(target, "notes.txt"), "rb") as f:
                    self.assertEqual(f.read(), b"not a program\r\n")
                for name, expected in (("bilingual", bilingual_exit), ("chinese", chinese_exit), ("english", 1)):
                    program = self.ui.start(os.path.join(target, f"{name}.exe"))
                    self.assertEqual(self.ui.wait_exit(program, timeout=30), expected, name)
        checked = subprocess.run([DEBIAN_PYTHON, CHECKER, FIXTURES, self.cases, "--setup"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout)


if __name__ == "__main__":
    unittest.main()
