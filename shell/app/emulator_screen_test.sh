#!/usr/bin/env bash
# Starts the program under a virtual X server with the emulator window large enough for zoom 1,
# takes a screenshot of the emulator window 2 s after it shows, and compares its LCD picture with
# the frame buffer the headless harness renders for the same application, left stopped as the tool
# is after its start-up: the picture must equal
# the harness's frame of one tick of the first 7 s (the idle text moves, and the two clocks
# start at different moments), pixel for pixel.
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
harness_png 0 "$work/h.png" || { echo "the harness failed"; exit 1; }
size=$(convert "$work/h.png" -format "%wx%h" info:)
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
export WANT="$((w + 6))x$((h + 6))"

xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x1024x24" bash -c '
  if [ -n "$APP" ]; then "$EXE" "$APP" >"$WORK/vistrel.log" 2>&1 & else "$EXE" >"$WORK/vistrel.log" 2>&1 & fi
  pid=$!
  "$ANSWER" &
  id=
  for _ in $(seq 1 150); do
    kill -0 "$pid" 2>/dev/null || { echo "vistrel ended during start-up"; cat "$WORK/vistrel.log"; exit 1; }
    id=$(xwininfo -root -tree 2>/dev/null | grep "\"Sim" | head -1 | awk "{print \$1}")
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no emulator window after 15 s"; kill -KILL "$pid"; exit 1; }
  # Under load the window may map before it has the size of the settings; the picture is laid out
  # again when that size arrives, so wait for it rather than for a fixed time.
  size=
  for _ in $(seq 1 150); do
    size=$(xwininfo -id "$id" 2>/dev/null | awk "/Width:/{w=\$2} /Height:/{h=\$2} END{print w \"x\" h}")
    [ "$size" = "$WANT" ] && break
    sleep 0.1
  done
  [ "$size" = "$WANT" ] || { echo "the emulator window is $size, not $WANT, after 15 s"; kill -KILL "$pid"; exit 1; }
  sleep 2
  import -window "$id" "$WORK/emulator.png" || { echo "screenshot failed"; kill -KILL "$pid"; exit 1; }
  kill -TERM "$pid"
  for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && { echo "vistrel did not close"; kill -KILL "$pid"; exit 1; }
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
  harness_png "$ticks" "$work/h.png" || exit 1
  diff=$(compare -metric AE "$work/lcd.png" "$work/h.png" null: 2>&1)
  if [ "$diff" = 0 ]; then
    colours=$(convert "$work/lcd.png" -format %k info:)
    echo "the emulator window shows the harness frame of tick $ticks pixel for pixel ($size, $colours colours)"
    exit 0
  fi
  [ -z "$best" ] || [ "${diff%%.*}" -lt "${best%%.*}" ] && best=$diff
done
echo "no harness frame of the first 7 s equals the emulator picture (least difference: $best pixels)"
exit 1
