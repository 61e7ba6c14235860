#!/usr/bin/env bash
# Benchmark of a web installation under Wine (not part of the test run).
#
#   tools/bench-web.sh [--help] [WIN32_TREE [NATIVE_TREE]]
#
# Generates a 200 MB tree (400 files, half compressible text, half random
# bytes), builds it with voxapack twice: as a web folder with its stub, and as
# a setup with the package appended. Serves the web folder from a local web
# server (tests/web/web_server.py on 127.0.0.1), then prints
#   - curl fetching every entry of the folder into files, one after another
#     over one connection,
#   - the web installation (from the click on Install to "Installation done."),
#   - the same installation from the appended package (the local install time),
# each the best of three runs, and the web installation against the goal:
# 1.25 x curl + local install.
# The tree and both builds are kept in WIN32_TREE/bench-web and reused (delete
# that folder to start over); the setups are made again when the stub is newer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "${1:-}" = "--help" ] || [ "${1:-}" = "-h" ]; then
  sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
. "$here/tools/bench-trees.sh" bench-web "${1:-}" "${2:-}"
command -v curl >/dev/null || { echo "bench-web: curl is not installed (tools/bootstrap.sh)" >&2; exit 1; }

work=$tree/bench-web
mkdir -p "$work"
if [ ! -f "$work/product/product.toml" ]; then
  echo "Generating 400 files (200 MB) in $work/product/tree ..."
  rm -rf "$work/product"
  python3 "$here/tools/gen_bench_tree.py" "$work/product/tree" 400 500000 10 400
  cat > "$work/product/product.toml" <<'EOF'
[product]
name = "Web Bench"
version = "1.0"
company = "Voxa Bench"
directory = '<ProgramFiles>\Web Bench'
archive_limit = "20 MB"

[[feature]]
name = "Tree"
required = true

  [[feature.files]]
  source = "tree"
  destination = '<InstallDir>\tree'
EOF
fi
if [ ! -f "$work/setup.exe" ] || [ "$stub" -nt "$work/setup.exe" ]; then
  echo "Packaging with voxapack ..."
  rm -rf "$work/web"
  "$voxapack" build "$work/product/product.toml" --web "$work/web" -o "$work/websetup.exe" --stub "$stub" \
    --unicows "$unicows" --no-progress
  "$voxapack" build "$work/product/product.toml" -o "$work/setup.exe.part" --stub "$stub" --unicows "$unicows" \
    --no-progress
  mv "$work/setup.exe.part" "$work/setup.exe"
fi

VOXA_BUILD_TREE=$tree VOXA_UIDRIVER=$tree/tests/harness/uidriver.exe PYTHONDONTWRITEBYTECODE=1 \
PYTHONPATH=$here/tests/harness:$here/tests/web python3 - "$work" "$voxapack" <<'EOF'
import os, shutil, subprocess, sys, time
from voxa_e2e import Driver, WineEnvironment, windows_path
from web_server import WebServer

work, voxapack = sys.argv[1], sys.argv[2]
web = os.path.join(work, "web")
target = os.path.join(work, "installed")
environment = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}
server = WebServer(web).start()
subprocess.run([voxapack, "set-web", os.path.join(work, "websetup.exe"), "--host", server.host], check=True)
env = WineEnvironment()
env.up()
ui = Driver(env)


def fetch_with_curl():
    names = sorted(os.listdir(web))
    fetched = os.path.join(work, "curl")
    shutil.rmtree(fetched, ignore_errors=True)
    os.makedirs(fetched)
    command = ["curl", "-s", "--fail"]
    for name in names:
        command += [f"http://{server.host}/dlpak/{name}", "-o", os.path.join(fetched, name)]
    start = time.monotonic()
    subprocess.run(command, check=True)
    elapsed = time.monotonic() - start
    size = sum(os.path.getsize(os.path.join(fetched, n)) for n in names)
    shutil.rmtree(fetched)
    return elapsed, size, len(names)


def install(setup):
    shutil.rmtree(target, ignore_errors=True)
    process = ui.start(setup, env=environment, name="bench-web")
    try:
        dialog = ui.wait_window(title="Installation options", pid=process.pid, timeout=120)
        ui.set_text(ui.controls(dialog).control(1005), windows_path(target))
        ui.wait_control(dialog, 1006, "show 'Not yet installed'",
                        lambda c: [r["texts"][2] for r in c.rows] == ["Not yet installed"], timeout=600)
        ui.wait_control(dialog, 1, "be enabled", lambda c: c.enabled, timeout=600)
        start = time.monotonic()
        ui.click(ui.controls(dialog).control(1))
        box = ui.message_box(pid=process.pid, timeout=1800)
        elapsed = time.monotonic() - start
        if box.message != "Installation done.":
            sys.exit(f"bench-web: {setup} ended with {box.message!r}")
        ui.answer_message_box("OK", pid=process.pid)
        ui.wait_exit(process, timeout=120)
        return elapsed
    finally:
        ui.kill(process)


try:
    # Best of three each, as the machine may be busy with other work.
    curl, size, count = min(fetch_with_curl() for _ in range(3))
    server.requests.clear()
    web_install = min(install(os.path.join(work, "websetup.exe")) for _ in range(3))
    requests = len(server.requests) // 3
    local = min(install(os.path.join(work, "setup.exe")) for _ in range(3))
    goal = 1.25 * curl + local
    print(f"web folder:                {count} entries, {size / 1e6:.1f} MB")
    print(f"curl, every entry:         {curl:7.2f} s  ({size / 1e6 / curl:.0f} MB/s)")
    print(f"web install:               {web_install:7.2f} s  ({requests} requests)")
    print(f"install from the package:  {local:7.2f} s")
    print(f"goal 1.25 x curl + local:  {goal:7.2f} s")
    print(f"web install / goal:        {web_install / goal:7.2f}  ({'met' if web_install <= goal else 'missed'})")
    print(f"(web install - local) / curl: {(web_install - local) / curl:5.2f}")
finally:
    ui.close()
    server.stop()
    shutil.rmtree(target, ignore_errors=True)
    env.down()
EOF
