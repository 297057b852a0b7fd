#!/usr/bin/env bash
# Starts the program under a virtual X server with the emulator window large enough for zoom 1,
# takes screenshots of the emulator window until its LCD picture equals the frame buffer the
# headless harness renders for the same application, left stopped as the tool is after its
# start-up. A picture that never equals that frame is compared with the harness's frames of the
# first 7 s (an application whose picture moves while stopped), pixel for pixel.
# An ASan build on a loaded machine takes from seconds to minutes to start and to paint: every wait
# is for the state it needs (window, size, picture, end of the process); the limits in seconds only
# guard against a hang.
# Usage: emulator_screen_test.sh <vistrel> <terminal_harness> <work folder> [application file]
set -u
exe=$1
harness=$2
work=$3
app=${4:-}
[ -n "$app" ] && [ ! -f "$app" ] && app=
for tool in xvfb-run xwininfo xdotool import convert compare; do
  command -v $tool >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
rm -rf "$work"
mkdir -p "$work/config" "$work/run"
chmod 700 "$work/run"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" WORK="$work" EXE="$exe" APP="$app"
export DBUS_SESSION_BUS_ADDRESS=disabled:
unset QT_QPA_PLATFORM
harness_png() {   # ticks, output
  if [ -n "$app" ]; then "$harness" "$app" --stopped --ticks "$1" --png "$2" >/dev/null
  else "$harness" --stopped --ticks "$1" --png "$2" >/dev/null; fi
}
harness_png 0 "$work/h0.png" || { echo "the harness failed"; exit 1; }
size=$(convert "$work/h0.png" -format "%wx%h" info:)
# A window a few pixels larger than the LCD shows it at zoom 1.
w=${size%x*}
h=${size#*x}
# The window's place and size come from a settings file in the config folder; one left beside the
# program (a portable install) would be read instead.
if [ -e "$(dirname "$exe")/ORV_CANdbVistrel.ini" ]; then
  echo "SKIPPED: a settings file sits beside the program"
  exit 77
fi
mkdir -p "$work/config/vistrel"
settings="$work/config/vistrel/ORV_CANdbVistrel.ini"
printf '[LcdEmuWindow]\nLeft=0\nTop=0\nWidth=%d\nHeight=%d\nShowBottomPanel=0\n[SetupInfo]\nFirstRunOfVersion=60202\n' \
  $((w + 6)) $((h + 6)) >"$settings"
export ANSWER="$(cd "$(dirname "$0")" && pwd)/answer_disclaimer.sh"
export WANT="$((w + 6))x$((h + 6))" FRAME="$size"

# -noreset: a server that resets as its last client leaves refuses, on a loaded machine, a client
# that connects meanwhile (the tool started beside the disclaimer answerer's short-lived probes).
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24 -noreset" bash -c '
  if [ -n "$APP" ]; then "$EXE" "$APP" >"$WORK/vistrel.log" 2>&1 & else "$EXE" >"$WORK/vistrel.log" 2>&1 & fi
  pid=$!
  "$ANSWER" 240 &
  id=
  limit=$((SECONDS + 240))
  while [ $SECONDS -lt $limit ]; do
    kill -0 "$pid" 2>/dev/null || { echo "vistrel ended during start-up"; cat "$WORK/vistrel.log"; exit 1; }
    id=$(xwininfo -root -tree 2>/dev/null | grep "\"Sim" | head -1 | awk "{print \$1}")
    [ -n "$id" ] && break
    sleep 0.2
  done
  [ -n "$id" ] || { echo "no emulator window after 240 s"; kill -KILL "$pid"; exit 1; }
  # The window may map before it has the size of the settings; the picture is laid out again
  # when that size arrives.
  size=
  limit=$((SECONDS + 60))
  while [ $SECONDS -lt $limit ]; do
    size=$(xwininfo -id "$id" 2>/dev/null | awk "/Width:/{w=\$2} /Height:/{h=\$2} END{print w \"x\" h}")
    [ "$size" = "$WANT" ] && break
    sleep 0.2
  done
  [ "$size" = "$WANT" ] || { echo "the emulator window is $size, not $WANT, after 60 s"; kill -KILL "$pid"; exit 1; }
  # The window copies the frame buffer on its own timer: until the first copy lands it shows no
  # picture or an empty one. The last screenshot is kept for the comparison after the run.
  limit=$((SECONDS + 60))
  while [ $SECONDS -lt $limit ]; do
    import -window "$id" "$WORK/emulator.png" || { echo "screenshot failed"; kill -KILL "$pid"; exit 1; }
    convert "$WORK/emulator.png" -shave 1x1 -trim +repage "$WORK/lcd.png" &&
      [ "$(convert "$WORK/lcd.png" -format "%wx%h" info:)" = "$FRAME" ] &&
      [ "$(compare -metric AE "$WORK/lcd.png" "$WORK/h0.png" null: 2>&1)" = 0 ] && break
    sleep 0.3
  done
  kill -TERM "$pid"
  limit=$((SECONDS + 60))
  while [ $SECONDS -lt $limit ] && kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && { echo "vistrel did not close within 60 s"; kill -KILL "$pid"; exit 1; }
  exit 0
'
rc=$?
[ $rc = 0 ] || exit $rc
# The picture is the only part of the window that is not the green background or the frame.
convert "$work/emulator.png" -shave 1x1 -trim +repage "$work/lcd.png" || exit 1
shown=$(convert "$work/lcd.png" -format "%wx%h" info:)
[ "$shown" = "$size" ] || { echo "the emulator shows $shown, the frame buffer is $size"; exit 1; }
best=
for ticks in $(seq 0 140); do
  frame="$work/h0.png"
  if [ "$ticks" -gt 0 ]; then
    frame="$work/h.png"
    harness_png "$ticks" "$frame" || exit 1
  fi
  diff=$(compare -metric AE "$work/lcd.png" "$frame" null: 2>&1)
  if [ "$diff" = 0 ]; then
    colours=$(convert "$work/lcd.png" -format %k info:)
    echo "the emulator window shows the harness frame of tick $ticks pixel for pixel ($size, $colours colours)"
    exit 0
  fi
  [ -z "$best" ] || [ "${diff%%.*}" -lt "${best%%.*}" ] && best=$diff
done
echo "no harness frame of the first 7 s equals the emulator picture (least difference: $best pixels)"
exit 1
