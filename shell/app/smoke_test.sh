#!/usr/bin/env bash
# Starts the real program under a virtual X server, takes a screenshot once its main window is up,
# and closes it the way the desktop does (SIGTERM closes the main window, which writes the settings).
# Usage: smoke_test.sh <vistrel executable> <work folder>
set -u
exe=$1
work=$2
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done
rm -rf "$work"
mkdir -p "$work/config" "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" WORK="$work" EXE="$exe"
# The tool starts with its disclaimer, which a helper answers with "Yes".
export ANSWER="$(cd "$(dirname "$0")" && pwd)/answer_disclaimer.sh"
chmod 700 "$work/run"
unset QT_QPA_PLATFORM
# A bare virtual display has no desktop session; without a bus address libdbus would launch one of
# its own for Qt's desktop integration, which is no part of what this test checks.
export DBUS_SESSION_BUS_ADDRESS=disabled:
# A fresh build has no settings file beside the program, so the tool writes it into the user's
# config folder; one left beside the program would be used there instead.
settings="$work/config/vistrel/ORV_CANdbVistrel.ini"
if [ -e "$(dirname "$exe")/ORV_CANdbVistrel.ini" ]; then
  echo "SKIPPED: a settings file sits beside the program"
  exit 77
fi
# This version has started here before: no first-run reminder over the main window.
mkdir -p "$(dirname "$settings")"
printf '[SetupInfo]\nFirstRunOfVersion=60202\n' >"$settings"

# -noreset: a server that resets as its last client leaves refuses, on a loaded machine, a client
# that connects meanwhile (the tool started beside the disclaimer answerer's short-lived probes).
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x800x24 -noreset" bash -c '
  "$EXE" >"$WORK/vistrel.log" 2>&1 &
  pid=$!
  "$ANSWER" &
  up=0
  # A limit on the clock only against a hang: an ASan build on a loaded machine may take minutes.
  start=$SECONDS
  limit=$((start + 240))
  while [ $SECONDS -lt $limit ]; do
    if ! kill -0 "$pid" 2>/dev/null; then echo "vistrel ended during start-up"; cat "$WORK/vistrel.log"; exit 1; fi
    if command -v xwininfo >/dev/null 2>&1; then
      xwininfo -root -tree 2>/dev/null | grep -Eq "\"CAN Vistrel( V| - /)" && { up=1; break; }
    elif [ $((SECONDS - start)) -ge 5 ]; then
      up=1; break
    fi
    sleep 0.1
  done
  [ "$up" = 1 ] || { echo "no main window after 240 s"; kill -KILL "$pid"; exit 1; }
  # The window paints after it maps: screenshots until one shows more than a blank screen.
  limit=$((SECONDS + 120))
  while :; do
    import -window root "$WORK/screenshot.png" || { echo "screenshot failed"; kill -KILL "$pid"; exit 1; }
    [ "$(convert "$WORK/screenshot.png" -format %k info: 2>/dev/null || echo 0)" -gt 2 ] && break
    [ $SECONDS -ge $limit ] && break
    sleep 0.2
  done
  kill -TERM "$pid"
  limit=$((SECONDS + 60))
  while [ $SECONDS -lt $limit ] && kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then echo "vistrel did not close"; kill -KILL "$pid"; exit 1; fi
  wait "$pid"
  rc=$?
  [ "$rc" = 0 ] || { echo "vistrel exit code $rc"; cat "$WORK/vistrel.log"; exit 1; }
'
rc=$?
[ $rc = 0 ] || exit $rc
[ -s "$work/screenshot.png" ] || { echo "no screenshot"; exit 1; }
colours=$(convert "$work/screenshot.png" -format %k info: 2>/dev/null || echo 0)
[ "${colours:-0}" -gt 2 ] || { echo "the screenshot is blank ($colours colours)"; exit 1; }
[ -s "$settings" ] || { echo "the settings file was not written"; exit 1; }
grep -q "^\[ToolSettings\]" "$settings" || { echo "the settings file lacks [ToolSettings]"; exit 1; }
echo "vistrel started, showed its window ($colours colours in $work/screenshot.png) and closed cleanly"
