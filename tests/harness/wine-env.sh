#!/usr/bin/env bash
# wine-env.sh up|down STATE_DIR
# Brings up (or takes down) the Wine environment of one build tree: a 32-bit
# prefix created once and reused, a virtual X display, and a persistent wineserver.
set -euo pipefail
action=${1:?usage: wine-env.sh up|down STATE_DIR}
state=${2:?usage: wine-env.sh up|down STATE_DIR}
mkdir -p "$state"
state=$(cd "$state" && pwd)

export WINEPREFIX="$state/prefix" WINEARCH=win32 WINEDEBUG=-all
# No desktop entries on the host, no Mono or Gecko download prompts.
export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"

display_alive() {
  [ -s "$state/display" ] && [ -s "$state/xvfb.pid" ] && kill -0 "$(cat "$state/xvfb.pid")" 2>/dev/null
}

start_display() {
  display_alive && return 0
  rm -f "$state/display" "$state/xvfb.pid"
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -ac \
    3>"$state/display.tmp" 9>&- </dev/null >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 100); do
    [ -s "$state/display.tmp" ] && break
    sleep 0.1
  done
  [ -s "$state/display.tmp" ] || { echo "wine-env: Xvfb did not start (see $state/xvfb.log)" >&2; exit 1; }
  echo ":$(tr -d '\n' <"$state/display.tmp")" >"$state/display"
  rm -f "$state/display.tmp"
}

case "$action" in
  up)
    exec 9>"$state/lock"
    flock 9
    start_display
    export DISPLAY=$(cat "$state/display")
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      wineboot -i 9>&- </dev/null >"$state/wineboot.log" 2>&1
      wineserver -w
    fi
    # Once per prefix, also for one made before these settings: the display's look.
    if [ ! -f "$WINEPREFIX/voxa-display-settings" ]; then
      # There is no window manager on the virtual display: Wine draws the captions
      # and frames itself, so screenshots show them.
      wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f 9>&- </dev/null >>"$state/wineboot.log" 2>&1
      # Wine finds its own fonts (Tahoma, MS Sans Serif, Marlett) only inside the prefix;
      # Chinese dialog text at 8 points needs a font with complete small glyphs behind SimSun.
      cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
      wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v SimSun /d 'AR PL UMing CN' /f 9>&- </dev/null >>"$state/wineboot.log" 2>&1
      # A server started by these calls must be gone before the persistent one starts.
      if ! [ -s "$state/wineserver.pid" ] || ! kill -0 "$(cat "$state/wineserver.pid")" 2>/dev/null; then
        wineserver -w
      fi
      touch "$WINEPREFIX/voxa-display-settings"
    fi
    # Wine links the user's shell folders (Desktop, Documents, ...) to the host's
    # home: plain folders of the prefix instead, so that a shortcut a test puts on
    # the desktop stays inside the prefix, apart from other trees' runs.
    for folder in "$WINEPREFIX"/drive_c/users/*/*; do
      if [ -L "$folder" ] && [ -d "$folder" ]; then
        rm "$folder"
        mkdir "$folder"
      fi
    done
    # A persistent server keeps every later wine start fast.
    if ! [ -s "$state/wineserver.pid" ] || ! kill -0 "$(cat "$state/wineserver.pid")" 2>/dev/null; then
      setsid wineserver -p -f 9>&- </dev/null >"$state/wineserver.log" 2>&1 &
      echo $! >"$state/wineserver.pid"
    fi
    ;;
  down)
    wineserver -k 2>/dev/null || true
    if [ -s "$state/xvfb.pid" ]; then
      kill "$(cat "$state/xvfb.pid")" 2>/dev/null || true
    fi
    rm -f "$state/display" "$state/xvfb.pid" "$state/wineserver.pid"
    ;;
  *)
    echo "usage: wine-env.sh up|down STATE_DIR" >&2
    exit 2
    ;;
esac
