#!/usr/bin/env bash
# wine-run.sh PROGRAM [ARGS...]
# Runs a Windows program in the build tree's Wine environment and returns its exit code.
# The environment is found through VOXA_WINE_STATE, else next to the program's build tree.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=${1:?usage: wine-run.sh PROGRAM [ARGS...]}
shift

state=${VOXA_WINE_STATE:-}
if [ -z "$state" ]; then
  dir=$(cd "$(dirname "$program")" && pwd)
  while [ "$dir" != "/" ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ -f "$dir/CMakeCache.txt" ] || { echo "wine-run: no build tree above $program; set VOXA_WINE_STATE" >&2; exit 2; }
  state="$dir/wine"
fi

"$here/wine-env.sh" up "$state"
export WINEPREFIX="$state/prefix" WINEARCH=win32 WINEDEBUG=${WINEDEBUG:--all}
# A test may add overrides of its own (WINEDLLOVERRIDES in its environment).
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
export DISPLAY=$(cat "$state/display")
# Wine's helper processes (services, desktop) outlive the program and keep every
# descriptor they inherited; a test runner waiting on our output would wait forever.
# So the program writes to a file, which is shown once it has ended.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
set +e
wine "$program" "$@" </dev/null >"$out" 2>&1
rc=$?
set -e
cat "$out"
exit $rc
