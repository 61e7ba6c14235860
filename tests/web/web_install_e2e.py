"""Web installation under Wine: the real setup, built by voxapack with --web,
downloads its entries from a web server this test starts on 127.0.0.1 (see
web_server.py) over WinINet. The example product installed end to end; an
update that fetches exactly the changed archive; a server that answers 404,
sends one byte less or more, closes the connection mid-body or changes a
byte; a host nobody listens on; and a 130 MB archive whose download moves the
step bar steadily, its counters shown and emptied."""

import filecmp
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from voxa_e2e import WINE_RUN, HarnessError, WineTestCase, wait_for, windows_path  # noqa: E402
from web_server import WebServer  # noqa: E402

VOXAPACK = os.environ["VOXA_VOXAPACK"]
STUB = os.environ["VOXA_STUB"]
UNICOWS = os.environ["VOXA_UNICOWS"]
EXAMPLE_DIR = os.environ["VOXA_EXAMPLE_DIR"]
TEST_ROOT = os.environ["VOXA_TEST_ROOT"]

# Wine prefers its builtin unicows.dll, even for a full path: the setup must get the package's.
ENVIRONMENT = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}
IDOK, IDCANCEL, UNINSTALL, DIRECTORY = 1, 2, 4, 1005
STATUS, STEP, PROGRESS_TEXT = 1001, 1002, 1004
MISMATCH = "does not match the SHA-256 digest this setup records for it"

PRODUCT_HEAD = """
[product]
name = "Web Demo"
version = "1.0"
company = "Web Company"
directory = '<ProgramFiles>\\Web Demo'

[[feature]]
name = "Main"
required = true
"""
SMALL_PRODUCT = PRODUCT_HEAD + """
  [[feature.files]]
  source = "main"

[[feature]]
name = "Extras"
selected = true
  [[feature.files]]
  source = "extras"
  destination = '<InstallDir>\\extras'
"""
BIG_PRODUCT = PRODUCT_HEAD + """
  [[feature.files]]
  source = "data"
"""


def write(path, data, when=1700000000):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (when, when))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def free_port():
    """A port nobody listens on (bound once, then released)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class WebInstallTest(WineTestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="voxa-web-e2e-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.web = os.path.join(self.work, "web")
        self.server = WebServer(self.web).start()
        self.addCleanup(self.server.stop)
        for old in self.working_directories():
            shutil.rmtree(old, ignore_errors=True)

    def working_directories(self):
        return glob.glob(os.path.join(self.env.state, "prefix", "drive_c", "users", "*", "Temp", "voxasetup-*"))

    def left_in_working(self):
        return sorted(name for d in self.working_directories() for name in os.listdir(d))

    def small_product(self, extra_text=b"extra one\n"):
        product = os.path.join(self.work, "product")
        write(os.path.join(product, "main", "app.txt"), b"the main file\n")
        write(os.path.join(product, "main", "more.txt"), b"another main file\n")
        write(os.path.join(product, "extras", "extra.txt"), extra_text)
        with open(os.path.join(product, "product.toml"), "w") as f:
            f.write(SMALL_PRODUCT)
        return os.path.join(product, "product.toml")

    def build(self, description, name="websetup.exe", host=None):
        setup = os.path.join(self.work, name)
        subprocess.run([VOXAPACK, "build", description, "--web", self.web, "-o", setup, "--stub", STUB,
                        "--unicows", UNICOWS, "--host", host or self.server.host, "--no-progress"],
                       check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        return setup

    def start(self, setup, tail=None):
        process = self.ui.start(setup, env=ENVIRONMENT, tail=tail)
        self.addCleanup(self.ui.kill, process)
        return process

    def choose(self, process, install):
        """The options dialog: the installation directory, then Install."""
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.set_text(self.ui.controls(dialog).control(DIRECTORY), windows_path(install))
        self.ui.wait_control(dialog, IDOK, "be enabled", lambda c: c.enabled, timeout=30)
        self.ui.click(self.ui.controls(dialog).control(IDOK))

    def finish(self, process, message, timeout=120):
        box = self.ui.message_box(pid=process.pid, timeout=timeout)
        self.assertEqual(box.message, message)
        self.ui.answer_message_box("OK", pid=process.pid)
        self.ui.wait_exit(process, timeout=30)

    def install(self, setup, install):
        process = self.start(setup)
        self.choose(process, install)
        self.finish(process, "Installation done.")

    def places_something(self, archive, install):
        """Whether one of the archive's items is installed as it is stored."""
        with zipfile.ZipFile(os.path.join(self.web, archive)) as z:
            for item in z.infolist():
                path = os.path.join(install, *item.filename.split("/")[1:])
                if os.path.isfile(path) and read(path) == z.read(item):
                    return True
        return False

    def archives(self):
        return sorted(n for n in os.listdir(self.web) if n[0].isdigit() and n.endswith(".zip"))

    def test_example_product_installs_from_the_web_server(self):
        setup = self.build(os.path.join(EXAMPLE_DIR, "product.toml"))
        install = os.path.join(self.work, "Voxa Demo")
        self.install(setup, install)

        # Exactly the archives holding a file this English installation places (Program and
        # Samples are selected, Documentation is not; the French readme stays behind).
        wanted = [f"/dlpak/{n}" for n in self.archives() if self.places_something(n, install)]
        self.assertEqual(self.server.requests[:2], ["/dlpak/instinfo.txt", "/dlpak/filelist.zip"])
        self.assertEqual(sorted(self.server.requests[2:]), wanted)
        self.assertIn("/dlpak/0-0.zip", wanted)
        self.assertFalse(any(w.startswith("/dlpak/2-") for w in wanted), wanted)
        for headers in self.server.headers:
            self.assertEqual(headers.get("User-Agent"), "VOXA_Setup")
            self.assertEqual(headers.get("Accept"), "bin/*")
        for name in ("demo.exe", "readme.txt"):
            source = os.path.join(EXAMPLE_DIR, "bin" if name.endswith(".exe") else "files/en", name)
            self.assertTrue(filecmp.cmp(source, os.path.join(install, name), shallow=False), name)
        samples = sorted(os.listdir(os.path.join(EXAMPLE_DIR, "samples")))
        self.assertEqual(sorted(os.listdir(os.path.join(install, "samples"))), samples)
        self.assertFalse(os.path.exists(os.path.join(install, "docs")))
        # The uninstaller copy of a web installation is the whole setup; the records are the server's.
        self.assertTrue(filecmp.cmp(setup, os.path.join(install, "voxasetup.exe"), shallow=False))
        for record in ("instinfo.txt", "filelist.zip"):
            self.assertTrue(filecmp.cmp(os.path.join(self.web, record), os.path.join(install, record), shallow=False))
        self.assertNotIn("data.zip", self.left_in_working())

    def test_update_fetches_exactly_the_changed_archive_and_the_copy_uninstalls(self):
        description = self.small_product()
        install = os.path.join(self.work, "Web Demo")
        self.install(self.build(description), install)
        self.assertEqual(self.server.requests, ["/dlpak/instinfo.txt", "/dlpak/filelist.zip",
                                                "/dlpak/0-0.zip", "/dlpak/1-0.zip"])
        before = {n: read(os.path.join(self.web, n)) for n in self.archives()}

        write(os.path.join(self.work, "product", "extras", "extra.txt"), b"extra one, newer\n", when=1700003600)
        setup = self.build(description, "websetup2.exe")
        changed = [n for n in self.archives() if read(os.path.join(self.web, n)) != before.get(n)]
        self.assertEqual(changed, ["1-0.zip"])
        self.server.clear()
        self.install(setup, install)
        self.assertEqual(self.server.requests, ["/dlpak/instinfo.txt", "/dlpak/filelist.zip", "/dlpak/1-0.zip"])
        self.assertEqual(read(os.path.join(install, "extras", "extra.txt")), b"extra one, newer\n")

        # The uninstaller copy (the whole web setup) removes the installation from its
        # own records and asks the server for nothing.
        self.server.clear()
        process = self.start(os.path.join(install, "voxasetup.exe"), tail=f"/uninstall=1,{windows_path(install)}")
        box = self.ui.answer_message_box("Yes", pid=process.pid, timeout=60)
        self.assertEqual(box.message, "Do you really want to uninstall Web Demo ?")
        dialog = self.ui.wait_window(title="Installation options", pid=process.pid, timeout=60)
        self.ui.wait_control(dialog, UNINSTALL, "be enabled", lambda c: c.enabled, timeout=60)
        self.ui.click(self.ui.controls(dialog).control(UNINSTALL))
        self.finish(process, "Uninstallation done.")
        for name in ("app.txt", "more.txt", os.path.join("extras", "extra.txt"), "instinfo.txt", "filelist.zip"):
            self.assertFalse(os.path.exists(os.path.join(install, name)), name)
        self.assertEqual(self.server.requests, [])

    def failing_install(self, mode, object_path, message):
        """A first installation whose object_path the server spoils by mode."""
        setup = self.build(self.small_product())
        install = os.path.join(self.work, "Web Demo")
        self.server.misbehave[object_path] = mode
        process = self.start(setup)
        if object_path.endswith("-0.zip"):
            self.choose(process, install)
        box = self.ui.message_box(pid=process.pid, timeout=120)
        self.ui.answer_message_box("OK", pid=process.pid)
        self.ui.wait_exit(process, timeout=30)
        if message is not None:
            self.assertEqual(box.message, message)
        self.assertNotIn("data.zip", self.left_in_working())
        return box, install

    def test_server_failures_end_the_run_with_their_messages_and_place_nothing_of_the_object(self):
        cases = [
            ("404", "/dlpak/0-0.zip", "Cannot download file /dlpak/0-0.zip- -15"),
            ("404", "/dlpak/instinfo.txt", "Cannot download file /dlpak/instinfo.txt- -2"),
            ("short", "/dlpak/1-0.zip", "File size error on /dlpak/1-0.zip- -15"),
            ("long", "/dlpak/0-0.zip", "File size error on /dlpak/0-0.zip- -15"),
            ("long", "/dlpak/filelist.zip", "File size error on /dlpak/filelist.zip- -8"),
            ("tamper", "/dlpak/0-0.zip", f"The downloaded file /dlpak/0-0.zip {MISMATCH}- -15"),
            # Fetched ahead while 0-0.zip is placed, and hashed as it arrived.
            ("tamper", "/dlpak/1-0.zip", f"The downloaded file /dlpak/1-0.zip {MISMATCH}- -15"),
            ("tamper", "/dlpak/filelist.zip", f"The downloaded file /dlpak/filelist.zip {MISMATCH}- -8"),
        ]
        for mode, object_path, message in cases:
            with self.subTest(mode=mode, object=object_path):
                self.server.clear()
                _, install = self.failing_install(mode, object_path, message)
                placed = sorted(os.path.relpath(os.path.join(d, f), install)
                                for d, _, files in os.walk(install) for f in files)
                # Feature 0 is placed before feature 1's archive arrives; the failed run puts it back.
                self.assertEqual(placed, [])
                shutil.rmtree(install, ignore_errors=True)

    def test_connection_closed_mid_body_fails_cleanly(self):
        box, install = self.failing_install("close", "/dlpak/0-0.zip", None)
        self.assertTrue(box.message.endswith("- -15"), box.message)
        self.assertTrue(box.message.startswith("File size error on /dlpak/0-0.zip") or
                        "/dlpak/" not in box.message, box.message)
        self.assertFalse(os.path.exists(os.path.join(install, "app.txt")))

    def quiet_run(self, setup, tail=""):
        """An unattended run to its end: the whole exit code and what its log says."""
        log = os.path.join(self.work, "run.log")
        if os.path.exists(log):
            os.remove(log)
        code, _ = self.ui.run_watched(setup, tail=f'{tail} /quiet /log="{windows_path(log)}"'.strip(), env=ENVIRONMENT)
        with open(log, "rb") as f:
            return code, f.read().decode("cp1252")

    def test_setup_without_a_readable_product_never_asks_the_server(self):
        """A cut setup, a stub without package nor digests (as the uninstaller copy of a
        packaged installation is) and an uninstall request naming no directory, all with
        their own web host answering: none of them sends a request."""
        packaged = os.path.join(self.work, "packaged.exe")
        subprocess.run([VOXAPACK, "build", self.small_product(), "-o", packaged, "--stub", STUB, "--unicows", UNICOWS,
                        "--no-progress"], check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        stub = os.path.join(self.work, "stub.exe")
        shutil.copyfile(STUB, stub)
        for setup in (packaged, stub):
            subprocess.run([VOXAPACK, "set-web", setup, "--host", self.server.host], check=True,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        whole = read(packaged)
        for cut in (1, 100):
            with self.subTest(cut=cut):
                setup = os.path.join(self.work, f"cut{cut}.exe")
                with open(setup, "wb") as f:
                    f.write(whole[:-cut])
                code, log = self.quiet_run(setup)
                self.assertEqual(code, 1603, log)
                self.assertIn("Error: This setup file is damaged (cut short or changed): download it again- -201", log)
        code, log = self.quiet_run(stub)
        self.assertEqual(code, 1603, log)
        self.assertIn("Error: This setup file holds no product to install- -202", log)
        code, _ = self.ui.run_watched(stub, tail='/uninstall=1,"" /quiet', env=ENVIRONMENT)
        self.assertEqual(code, 1639)
        self.assertEqual(self.server.requests, [])

    def test_server_that_never_answers_ends_the_run_and_cancel_works_while_it_waits(self):
        setup = self.build(self.small_product())
        # Mid-body, interactively: Cancel asks and ends the run while the download waits.
        self.server.misbehave["/dlpak/0-0.zip"] = "stall"
        process = self.start(setup)
        self.choose(process, os.path.join(self.work, "Web Demo"))
        window = self.ui.wait_window(title="Installing Web Demo 1.0 (c) Web Company", pid=process.pid, timeout=30)
        wait_for("the archive's download to start", lambda: "/dlpak/0-0.zip" in self.server.requests, timeout=30)
        self.ui.click(self.ui.controls(window).control(IDCANCEL))
        box = self.ui.answer_message_box("Yes", pid=process.pid, timeout=10)
        self.assertEqual(box.message, "Do you really want to cancel installation ?")
        self.assertEqual(self.ui.wait_exit(process, timeout=10), 1602)
        # A server that accepts and never answers: the unattended run ends once the
        # receive time-out has passed, the log naming the server and the time-out.
        self.server.clear()
        self.server.misbehave["/dlpak/instinfo.txt"] = "never"
        code, log = self.quiet_run(setup)
        self.assertEqual(code, 1603, log)
        self.assertIn(f"Error: The server {self.server.host} did not answer within 30 seconds- -1", log)
        self.assertEqual(self.server.requests, ["/dlpak/instinfo.txt"])

    def test_unreachable_host_ends_with_minus_1(self):
        setup = self.build(self.small_product(), host=f"127.0.0.1:{free_port()}")
        process = self.start(setup)
        box = self.ui.message_box(pid=process.pid, timeout=120)
        self.ui.answer_message_box("OK", pid=process.pid)
        self.ui.wait_exit(process, timeout=30)
        self.assertTrue(box.message.endswith("- -1"), box.message)
        self.assertGreater(len(box.message), len("- -1"), "WinINet's text or message 1")
        self.assertEqual(self.server.requests, [])

    def make_certificates(self):
        """A certificate authority of this test and a server certificate for localhost it signed."""
        folder = os.path.join(self.work, "tls")
        os.makedirs(folder)

        def openssl(*args):
            subprocess.run(["openssl"] + list(args), cwd=folder, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                "-subj", "/CN=VOXASETUP web test CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        openssl("x509", "-in", "ca.pem", "-outform", "der", "-out", "ca.der")
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
                "-subj", "/CN=localhost")
        with open(os.path.join(folder, "server.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost\nextendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n")
        openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                "-out", "server.pem", "-days", "2", "-extfile", "server.ext")
        return folder

    def trust(self, action, der):
        result = subprocess.run([WINE_RUN, TEST_ROOT, action, windows_path(der)], env=self.env.environ(),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.assertEqual(result.returncode, 0, result.stdout.decode(errors="replace"))

    def test_https_with_the_system_certificate_checks(self):
        tls = self.make_certificates()
        secure = WebServer(self.web, certificate=os.path.join(tls, "server.pem"),
                           key=os.path.join(tls, "server.key")).start()
        self.addCleanup(secure.stop)
        setup = self.build(self.small_product(), host=f"https://localhost:{secure.port}")

        # Not trusted yet: the connection is refused before anything is requested.
        process = self.start(setup)
        box = self.ui.message_box(pid=process.pid, timeout=120)
        self.ui.answer_message_box("OK", pid=process.pid)
        self.ui.wait_exit(process, timeout=30)
        self.assertTrue(box.message.endswith("- -1"), box.message)
        self.assertEqual(secure.requests, [])

        der = os.path.join(tls, "ca.der")
        self.addCleanup(self.trust, "remove", der)
        self.trust("add", der)
        install = os.path.join(self.work, "Web Demo")
        self.install(setup, install)
        self.assertEqual(secure.requests, ["/dlpak/instinfo.txt", "/dlpak/filelist.zip",
                                           "/dlpak/0-0.zip", "/dlpak/1-0.zip"])
        self.assertEqual(read(os.path.join(install, "extras", "extra.txt")), b"extra one\n")

    def test_large_archive_moves_the_step_bar_steadily(self):
        product = os.path.join(self.work, "big")
        write(os.path.join(product, "data", "big.bin"), os.urandom(130 * 1024 * 1024))
        with open(os.path.join(product, "product.toml"), "w") as f:
            f.write(BIG_PRODUCT)
        setup = self.build(os.path.join(product, "product.toml"))
        self.assertGreater(os.path.getsize(os.path.join(self.web, "0-0.zip")), 130 * 1000 * 1000)
        # Slow enough for the driver to read the bar many times while it moves.
        self.server.slow_rate = 8 * 1024 * 1024
        self.server.misbehave["/dlpak/0-0.zip"] = "slow"
        install = os.path.join(self.work, "Web Demo")
        process = self.start(setup)
        self.choose(process, install)
        window = self.ui.wait_window(title="Installing Web Demo 1.0 (c) Web Company", pid=process.pid, timeout=30)
        samples = []
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            try:
                snap = self.ui.controls(window)
            except HarnessError:
                break  # the window is gone
            status = snap.text_of(STATUS)
            samples.append((status, snap.control(STEP).position, snap.text_of(PROGRESS_TEXT)))
            # Until the download: the options' answer, the end of their scan when it is still running, the list.
            if status not in ("Wating user choice...", "Searching for already installed files...",
                              "Processing files list...", "Downloading files..."):
                break
        self.finish(process, "Installation done.", timeout=180)

        downloading = [(step, text) for status, step, text in samples if status == "Downloading files..."]
        steps = [step for step, _ in downloading]
        self.assertGreaterEqual(len(set(steps)), 8, samples)
        self.assertEqual(steps, sorted(steps), "the bar only moves forward")
        self.assertTrue(all(0 <= s <= 100 for s in steps), steps)
        # No jump over more than a quarter of the bar between two readings.
        self.assertLess(max(b - a for a, b in zip(steps, steps[1:])), 25, steps)
        # The counters while it runs. The detail line stays empty from the status change until the server has
        # answered (the first count, 0 Kb, comes then) and is emptied the moment the download ends, maybe just
        # before the status changes; in between every reading is a count that never goes back.
        total_kb = os.path.getsize(os.path.join(self.web, "0-0.zip")) // 1024
        texts = [text for _, text in downloading]
        counted = [i for i, text in enumerate(texts) if text]
        self.assertTrue(counted, texts)
        first, last = counted[0], counted[-1]
        self.assertTrue(all(step == 0 for step in steps[:first]), ("the bar moved before the first count", samples))
        counts = [re.fullmatch(r" *(\d+)/(\d+) Kb", text) for text in texts[first:last + 1]]
        self.assertTrue(all(counts) and all(int(c.group(2)) == total_kb for c in counts), texts)
        received = [int(c.group(1)) for c in counts]
        self.assertEqual(received, sorted(received), "the count only goes forward")
        self.assertLessEqual(received[-1], total_kb, texts)
        # Once the archive is in, its counters are gone.
        after = [text for status, _, text in samples if status != "Downloading files..."][-1:]
        self.assertEqual(after, [""] if after else [], samples[-3:])
        self.assertTrue(read(os.path.join(install, "big.bin")) == read(os.path.join(product, "data", "big.bin")),
                        "the large file arrives whole")


if __name__ == "__main__":
    unittest.main()
