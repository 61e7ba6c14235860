#!/usr/bin/env bash
# Benchmark of installing with the setup under Wine (not part of the test run).
#
#   tools/bench-install.sh [--help] [WIN32_TREE [NATIVE_TREE]]
#
# Generates a tree of 2000 files, 200 MB (half compressible text, half random
# bytes, in 20 folders), packages it with voxapack, installs it into a fresh
# directory and then runs the setup again with nothing changed. Prints both
# times (from the click on Install to the "Installation done." box, and the
# part after the options dialog has closed, which is the feature pass and the
# finishing step), the re-run as a share of the full install, and for
# reference the time Wine's xcopy takes to copy the same tree. The tree is
# kept in WIN32_TREE/bench-install and reused (delete that folder to start
# over); the setup is made again when the stub is newer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
. "$here/tools/bench-trees.sh" bench-install "${1:-}" "${2:-}"

work=$tree/bench-install
mkdir -p "$work"
"$here/tools/bench-tree.sh" "$work" "$voxapack" "$stub" "$unicows"

VOXA_BUILD_TREE=$tree VOXA_UIDRIVER=$tree/tests/harness/uidriver.exe PYTHONDONTWRITEBYTECODE=1 \
PYTHONPATH=$here/tests/harness python3 - "$work" <<'EOF'
import os, shutil, subprocess, sys, time
from voxa_e2e import WINE_RUN, Driver, WineEnvironment, windows_path

work = sys.argv[1]
setup = os.path.join(work, "setup.exe")
target = os.path.join(work, "installed")
env = WineEnvironment()
env.up()
ui = Driver(env)
environment = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}


def install(expected_status):
    process = ui.start(setup, env=environment, name="bench-install")
    try:
        dialog = ui.wait_window(title="Installation options", pid=process.pid, timeout=120)
        ui.set_text(ui.controls(dialog).control(1005), windows_path(target))
        ui.wait_control(dialog, 1006, f"show {expected_status!r}",
                        lambda c: [r["texts"][2] for r in c.rows] == [expected_status], timeout=600)
        ui.wait_control(dialog, 1, "be enabled", lambda c: c.enabled, timeout=600)
        start = time.monotonic()
        ui.click(ui.controls(dialog).control(1))
        ui.wait_gone(dialog, timeout=600)
        closed = time.monotonic()
        box = ui.message_box(pid=process.pid, timeout=1800)
        end = time.monotonic()
        if box.message != "Installation done.":
            sys.exit(f"bench-install: the setup ended with {box.message!r}")
        ui.answer_message_box("OK", pid=process.pid)
        ui.wait_exit(process, timeout=120)
        return end - start, end - closed
    finally:
        ui.kill(process)


try:
    shutil.rmtree(target, ignore_errors=True)
    full = install("Not yet installed")
    again = install("Up to date")
    copy = os.path.join(work, "copied")
    shutil.rmtree(copy, ignore_errors=True)
    start = time.monotonic()
    subprocess.run([WINE_RUN, "xcopy", "/E", "/I", "/Q", windows_path(os.path.join(target, "tree")), windows_path(copy)],
                   env=env.environ(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    copied = time.monotonic() - start
    shutil.rmtree(copy, ignore_errors=True)
    files = sum(len(f) for _, _, f in os.walk(os.path.join(target, "tree")))
    print(f"files installed:        {files}")
    print(f"full install:           {full[0]:7.2f} s  (after the options dialog closed: {full[1]:.2f} s)")
    print(f"re-run, nothing new:    {again[0]:7.2f} s  (after the options dialog closed: {again[1]:.2f} s)")
    print(f"re-run / full install:  {100 * again[0] / full[0]:6.1f} %   (after the dialog: {100 * again[1] / full[1]:.1f} %)")
    print(f"xcopy of the same tree: {copied:7.2f} s  (Wine, for reference)")
finally:
    ui.close()
    shutil.rmtree(target, ignore_errors=True)
    env.down()
EOF
