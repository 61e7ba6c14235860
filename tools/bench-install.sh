#!/usr/bin/env bash
# Benchmark of installing under Wine, side by side with NSIS (not part of the test run).
#
#   tools/bench-install.sh [--help] [--rounds N] [WIN32_TREE [NATIVE_TREE]]
#
# Packages the benchmarks' tree (tools/bench-tree.sh: 2000 files, 200 MB, half
# text, half random) with voxapack and, with makensis (Debian's nsis package,
# zlib, its defaults otherwise; the script also writes an uninstaller and an
# uninstall entry, as the setup does), into an NSIS installer of the same files.
# Then N rounds (default 5), the two taking turns at going first: NSIS
# "/S /D=DIR" and "setup.exe /quiet /dir=DIR", each into a fresh folder, every
# install verified (file count, every file's size, the bytes of every 100th
# file), and the setup run again into its folder with nothing changed (no file
# may be rewritten). Times are the Windows side's, from the start of the
# program to the end of the last process it started; the disk is synced before
# each run. Prints every round, each
# median, the per-round ratio and the re-run as a share of the install; then,
# for reference, an interactive install (from the click on Install to the
# "Installation done." box) with its re-run, and Wine's xcopy of the tree.
# The tree and both installers are kept in WIN32_TREE/bench-install and reused
# (delete that folder to start over); each is made again when its input is newer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
rounds=5
trees=()
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    --rounds)
      [[ "${2:-}" =~ ^[1-9][0-9]*$ ]] || { echo "bench-install: --rounds needs a number of rounds" >&2; exit 2; }
      rounds=$2; shift 2 ;;
    -*) echo "bench-install: unknown option $1 (see --help)" >&2; exit 2 ;;
    *) trees+=("$1"); shift ;;
  esac
done
[ ${#trees[@]} -le 2 ] || { echo "bench-install: at most WIN32_TREE and NATIVE_TREE (see --help)" >&2; exit 2; }
. "$here/tools/bench-trees.sh" bench-install "${trees[0]:-}" "${trees[1]:-}"
command -v makensis >/dev/null || { echo "bench-install: makensis is not installed (Debian: apt-get install nsis)" >&2; exit 1; }

work=$tree/bench-install
mkdir -p "$work"
"$here/tools/bench-tree.sh" "$work" "$voxapack" "$stub" "$unicows"

# The NSIS installer of the same tree, into the same layout (DIR\tree\...).
cat > "$work/nsis.nsi.new" <<'EOF'
Unicode true
SetCompressor zlib
Name "Install Bench"
OutFile "${OUT}"
InstallDir "$PROGRAMFILES\Install Bench NSIS"
RequestExecutionLevel admin
Page directory
Page instfiles
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Install Bench NSIS"
Section
  SetOutPath "$INSTDIR\tree"
  File /r "${TREE}/*"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Install Bench (NSIS)"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
SectionEnd
Section Uninstall
  RMDir /r "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
EOF
if cmp -s "$work/nsis.nsi.new" "$work/nsis.nsi"; then rm "$work/nsis.nsi.new"; else mv "$work/nsis.nsi.new" "$work/nsis.nsi"; fi
nsis_setup=$work/nsis-setup.exe
if [ ! -f "$nsis_setup" ] || [ "$work/nsis.nsi" -nt "$nsis_setup" ] || [ "$work/product/product.toml" -nt "$nsis_setup" ]; then
  echo "Packaging with makensis ..."
  start=$(date +%s%N)
  makensis -V1 -DTREE="$work/product/tree" -DOUT="$nsis_setup.part" "$work/nsis.nsi"
  mv "$nsis_setup.part" "$nsis_setup"
  echo "makensis took $(( ($(date +%s%N) - start) / 1000000 )) ms"
fi

VOXA_BUILD_TREE=$tree VOXA_UIDRIVER=$tree/tests/harness/uidriver.exe PYTHONDONTWRITEBYTECODE=1 \
PYTHONPATH=$here/tests/harness python3 - "$work" "$rounds" <<'EOF'
import os, shutil, statistics, subprocess, sys, time
from voxa_e2e import WINE_RUN, Driver, WineEnvironment, windows_path

work, rounds = sys.argv[1], int(sys.argv[2])
source = os.path.join(work, "product", "tree")
setup = os.path.join(work, "setup.exe")
nsis_setup = os.path.join(work, "nsis-setup.exe")
fresh = os.path.join(work, "rounds")
environment = {"WINEDLLOVERRIDES": "unicows=n", "LANG": "en_US.UTF-8", "LC_ALL": "en_US.UTF-8"}
env = WineEnvironment()
env.up()
ui = Driver(env)


def sizes_of(root):
    sizes = {}
    for folder, _, files in os.walk(root):
        for name in files:
            path = os.path.join(folder, name)
            sizes[os.path.relpath(path, root)] = os.path.getsize(path)
    return sizes


def times_of(root):
    return {os.path.join(folder, name): os.stat(os.path.join(folder, name)).st_mtime_ns
            for folder, _, files in os.walk(root) for name in files}


expected = sizes_of(source)
expected_bytes = sum(expected.values())
sampled = sorted(expected)[::100]


def verify(who, target):
    installed = os.path.join(target, "tree")
    got = sizes_of(installed)
    if got != expected:
        missing = len(expected.keys() - got.keys())
        extra = len(got.keys() - expected.keys())
        resized = sum(got[n] != expected[n] for n in got.keys() & expected.keys())
        sys.exit(f"bench-install: {who} into {target}: {len(got)} files, {sum(got.values())} bytes; expected"
                 f" {len(expected)} files, {expected_bytes} bytes ({missing} missing, {extra} extra,"
                 f" {resized} of another size)")
    for name in sampled:
        with open(os.path.join(source, name), "rb") as a, open(os.path.join(installed, name), "rb") as b:
            if a.read() != b.read():
                sys.exit(f"bench-install: {who} into {target}: {name} differs from the source")


def run(who, program, tail):
    # The previous run's writes go to disk first, not into this one's time.
    os.sync()
    code, shown, seconds = ui.run_timed(program, tail, env=environment, timeout=1800)
    if code != 0 or shown:
        sys.exit(f"bench-install: {who} {tail}: exit code {code}, windows shown: {[w.describe() for w in shown]}")
    return seconds


def nsis_install(target):
    # NSIS takes /D= last and unquoted, to the end of the line.
    return run("NSIS", nsis_setup, f"/S /D={windows_path(target)}")


def setup_install(target):
    return run("setup.exe", setup, f'/quiet /dir="{windows_path(target)}"')


def interactive_install(target, expected_status):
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


def figures(values, form="{:.2f}"):
    return " ".join(form.format(v) for v in values)


try:
    print(f"tree: {len(expected)} files, {expected_bytes / 1e6:.1f} MB; setup.exe {os.path.getsize(setup)} bytes,"
          f" NSIS {os.path.getsize(nsis_setup)} bytes ({os.path.getsize(setup) / os.path.getsize(nsis_setup):.3f}x)")
    nsis, voxa, again = [], [], []
    for r in range(1, rounds + 1):
        order = ["NSIS", "setup"] if r % 2 else ["setup", "NSIS"]
        targets = {who: os.path.join(fresh, f"{who.lower()}-{r}") for who in order}
        for target in targets.values():
            shutil.rmtree(target, ignore_errors=True)
        for who in order:
            if who == "NSIS":
                nsis.append(nsis_install(targets[who]))
                verify("NSIS", targets[who])
            else:
                voxa.append(setup_install(targets[who]))
                verify("setup.exe", targets[who])
                installed = os.path.join(targets[who], "tree")
                before = times_of(installed)
                again.append(setup_install(targets[who]))
                verify("setup.exe run again", targets[who])
                rewritten = [n for n, t in times_of(installed).items() if before.get(n) != t]
                if rewritten:
                    sys.exit(f"bench-install: the re-run into {targets[who]} rewrote {len(rewritten)} files,"
                             f" {rewritten[0]} first")
        print(f"round {r} ({order[0]} first): NSIS {nsis[-1]:.2f} s, setup.exe {voxa[-1]:.2f} s"
              f" ({voxa[-1] / nsis[-1]:.2f}x NSIS), re-run {again[-1]:.2f} s ({100 * again[-1] / voxa[-1]:.1f} %)",
              flush=True)
        for target in targets.values():
            shutil.rmtree(target, ignore_errors=True)
    ratios = [v / n for v, n in zip(voxa, nsis)]
    shares = [100 * a / v for a, v in zip(again, voxa)]
    print(f"NSIS zlib /S /D=:             median {statistics.median(nsis):6.2f} s  (rounds: {figures(nsis)})")
    print(f"setup.exe /quiet /dir=:       median {statistics.median(voxa):6.2f} s  (rounds: {figures(voxa)})")
    print(f"setup.exe / NSIS per round:   {figures(ratios)}  (median {statistics.median(ratios):.2f}x;"
          f" medians' ratio {statistics.median(voxa) / statistics.median(nsis):.2f}x)")
    print(f"re-run, nothing changed:      median {statistics.median(again):6.2f} s, {statistics.median(shares):.1f} %"
          f" of the install  (per round: {figures(shares, '{:.1f}')} %)")

    # For reference: the interactive setup and Wine's own copy of the tree.
    target = os.path.join(work, "installed")
    shutil.rmtree(target, ignore_errors=True)
    full = interactive_install(target, "Not yet installed")
    verify("interactive setup", target)
    rerun = interactive_install(target, "Up to date")
    copy = os.path.join(work, "copied")
    shutil.rmtree(copy, ignore_errors=True)
    start = time.monotonic()
    subprocess.run([WINE_RUN, "xcopy", "/E", "/I", "/Q", windows_path(os.path.join(target, "tree")), windows_path(copy)],
                   env=env.environ(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    copied = time.monotonic() - start
    shutil.rmtree(copy, ignore_errors=True)
    print(f"interactive install:          {full[0]:6.2f} s  (after the options dialog closed: {full[1]:.2f} s)")
    print(f"interactive re-run:           {rerun[0]:6.2f} s  (after the options dialog closed: {rerun[1]:.2f} s;"
          f" {100 * rerun[0] / full[0]:.1f} % of the install)")
    print(f"xcopy of the same tree:       {copied:6.2f} s  (Wine, from the host, for reference)")
finally:
    ui.close()
    # The installations are gone: so go their uninstall entries.
    for key in ("Install Bench1.0", "Install Bench NSIS"):
        subprocess.run([WINE_RUN, "reg", "delete", f"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{key}",
                        "/f"], env=env.environ(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    shutil.rmtree(fresh, ignore_errors=True)
    shutil.rmtree(os.path.join(work, "installed"), ignore_errors=True)
    env.down()
EOF
