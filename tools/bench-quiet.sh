#!/usr/bin/env bash
# Benchmark of a silent installation under Wine (not part of the test run).
#
#   tools/bench-quiet.sh [--help] [WIN32_TREE [NATIVE_TREE]]
#
# Installs the benchmarks' tree (tools/bench-tree.sh: 2000 files, 200 MB) with
# /quiet into a fresh directory, then runs the same command again with nothing
# changed. Prints both times, from the start of the setup to its end as the
# UI driver sees it on the Windows side (no window to click), with the exit
# codes, and how many files the second run's log found up to date. The setup
# is shared with tools/bench-install.sh in WIN32_TREE/bench-install.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
. "$here/tools/bench-trees.sh" bench-quiet "${1:-}" "${2:-}"

work=$tree/bench-install
"$here/tools/bench-tree.sh" "$work" "$voxapack" "$stub" "$unicows"

VOXA_BUILD_TREE=$tree VOXA_UIDRIVER=$tree/tests/harness/uidriver.exe PYTHONDONTWRITEBYTECODE=1 \
PYTHONPATH=$here/tests/harness python3 - "$work" <<'PY'
import os, shutil, sys, time
from voxa_e2e import Driver, WineEnvironment, windows_path

work = sys.argv[1]
setup = os.path.join(work, "setup.exe")
target = os.path.join(work, "quiet-installed")
environment = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}
env = WineEnvironment()
env.up()
ui = Driver(env)


def quiet_install(log):
    print(f"running {os.path.basename(setup)} /quiet ...", flush=True)
    start = time.monotonic()
    code, shown = ui.run_watched(setup, f'/quiet /dir="{windows_path(target)}" /log="{windows_path(log)}"',
                                 env=environment, timeout=3600)
    elapsed = time.monotonic() - start
    if code != 0 or shown:
        sys.exit(f"bench-quiet: exit code {code}, windows shown: {[w.describe() for w in shown]}")
    with open(log, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    return elapsed, sum(l.startswith("Placed: ") for l in lines), sum(l.startswith("Up to date: ") for l in lines)


try:
    shutil.rmtree(target, ignore_errors=True)
    full, placed, _ = quiet_install(os.path.join(work, "quiet-first.log"))
    again, placed_again, up_to_date = quiet_install(os.path.join(work, "quiet-again.log"))
    print(f"silent install:         {full:7.2f} s  ({placed} files placed, exit code 0)")
    print(f"re-run, nothing new:    {again:7.2f} s  ({placed_again} placed, {up_to_date} up to date, exit code 0;"
          f" {100 * again / full:.1f} % of the install)")
finally:
    ui.close()
    shutil.rmtree(target, ignore_errors=True)
    env.down()
PY
