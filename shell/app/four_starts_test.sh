#!/usr/bin/env bash
# Four starts in a row with the same fresh home folder, as a new user would: the first-run
# reminder shows at the first start only, and the settings file keeps every section it had across
# the starts (what the tool writes at the start, at exit and on the way).
# Usage: four_starts_test.sh <vistrel> <work folder>
set -u
exe=$1
work=$2
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/desktop_session.sh"
desktop_require
if [ -e "$(dirname "$exe")/ORV_CANdbVistrel.ini" ]; then
  echo "SKIPPED: a settings file sits beside the program"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
fresh_home "$work/home"
settings="$XDG_CONFIG_HOME/vistrel/ORV_CANdbVistrel.ini"
pid=
trap '[ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null; desktop_stop' EXIT
desktop_start 1600x1000 || exit 1
failed=0
sections_before=
# Whether the settings file holds a section.
has_section() { [ -s "$settings" ] && tr -d '\r' <"$settings" | grep -qxF "$1"; }
for start in 1 2 3 4; do
  "$exe" >"$work/vistrel-$start.log" 2>&1 &
  pid=$!
  "$here/answer_disclaimer.sh" 120 >/dev/null 2>&1 &   # it shows at every start until it is removed
  wait_window "CAN Vistrel V|CAN Vistrel - " 180 >/dev/null || { echo "start $start: no main window"; cat "$work/vistrel-$start.log"; exit 1; }
  if [ "$start" = 1 ]; then
    # The reminder comes with the main window's first activation, and the start writes down that
    # it was shown.
    box=$(wait_window " - Info$" 120) || { echo "start 1: no first-run reminder"; failed=1; }
    wait_for 60 has_section "[SetupInfo]" || { echo "start 1: the first start wrote no [SetupInfo]"; failed=1; }
  else
    # The emulator's caption names the page once the start-up has run through, which is after the
    # first activation: a reminder would be there by then (shown or only made).
    wait_window "^Sim" 120 >/dev/null || { echo "start $start: no emulator window"; failed=1; }
    box=$(xdotool search --name " - Info$" 2>/dev/null | head -1)
    if [ -n "$box" ]; then
      echo "start $start: the first-run reminder again"
      import -window root "$work/start-$start.png" 2>/dev/null
      failed=1
    fi
  fi
  if [ -n "$box" ]; then
    xdotool windowactivate "$box" 2>/dev/null
    wait_active "$box" 30 && xdotool key Return
    wait_no_window " - Info$" 30
  fi
  kill -TERM "$pid"
  wait_for 60 eval '! kill -0 "$pid" 2>/dev/null' || { echo "start $start: vistrel did not close"; kill -KILL "$pid"; failed=1; }
  wait "$pid" 2>/dev/null
  pid=
  [ -s "$settings" ] || { echo "start $start: no settings file"; failed=1; continue; }
  sections=$(tr -d '\r' <"$settings" | grep '^\[' | sort)
  for s in "[SetupInfo]" "[ToolSettings]" "[LcdEmuWindow]" "[MainWindow]"; do
    grep -qxF "$s" <<<"$sections" || { echo "start $start: the settings lack $s"; failed=1; }
  done
  for s in $sections_before; do
    grep -qxF "$s" <<<"$sections" || { echo "start $start: the section $s of the start before is gone"; failed=1; }
  done
  sections_before=$sections
  cp "$settings" "$work/settings-after-$start.ini"
done
[ $failed = 0 ] && echo "four starts: the reminder once, every section of the settings kept ($(wc -w <<<"$sections_before") sections)"
exit $failed
