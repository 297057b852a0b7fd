#!/usr/bin/env bash
# A first start as a new user meets it, on a desktop with a window manager: fresh home folder,
# disclaimer answered, on a 1280x800 and a 1600x1000 screen. The main window, the emulator and the
# first-run reminder lie fully on the screen, title bars included, and so does every tool window
# opened from the menus afterwards (watch, test commands, CAN simulator, log replay).
# Usage: first_start_test.sh <vistrel> <work folder>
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
# A short log for the replay window.
printf 'date Mon Jan 1 00:00:00 2024\nbase hex  timestamps absolute\n   0.100000 1  123  Rx   d 1 01\n' >"$work/short.asc"
failed=0
pid=
finish() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  desktop_stop
}
trap finish EXIT

check() {   # what, W, H
  local out
  if ! out=$(frames_inside "$2" "$3"); then
    echo "$1: $out"
    import -window root "$work/$1.png" 2>/dev/null
    failed=1
  fi
}

# The menus are opened from the right (Help has the only H; Transfer and Tools share their T).
open_from_menu() {   # main window id, keys, window title pattern, what
  # Keys sent while the window manager is still handing over the focus may go nowhere: a menu that
  # did not open is tried again.
  for _ in 1 2 3; do
    xdotool key Escape Escape 2>/dev/null
    xdotool windowactivate --sync "$1" 2>/dev/null
    sleep 0.5
    xdotool key --delay 150 $2
    if wait_window "$3" 50 >/dev/null; then
      sleep 1.5   # the checks after showing run within a second
      return 0
    fi
  done
  echo "$4: no window \"$3\" after the menu"
  import -window root "$work/$4-missing.png" 2>/dev/null
  failed=1
  return 1
}

for screen in 1280x800 1600x1000; do
  W=${screen%x*}
  H=${screen#*x}
  fresh_home "$work/home-$screen"
  desktop_start "$screen" || exit 1
  "$exe" >"$work/vistrel-$screen.log" 2>&1 &
  pid=$!
  "$here/answer_disclaimer.sh" 30 >/dev/null 2>&1 &
  main=$(wait_window "CAN Vistrel V" 300) || { echo "$screen: no main window"; cat "$work/vistrel-$screen.log"; exit 1; }
  wait_window "^Sim" 150 >/dev/null || { echo "$screen: no emulator window"; failed=1; }
  box=$(wait_window " - Info$" 150) || { echo "$screen: no first-run reminder at a first start"; failed=1; }
  sleep 1.5
  check "$screen-first-start" "$W" "$H"
  import -window root "$work/$screen-first-start.png" 2>/dev/null
  [ -n "$box" ] && { xdotool windowactivate --sync "$box" 2>/dev/null; xdotool key Return; sleep 0.5; }
  open_from_menu "$main" "alt+v w Return" "Watch" "$screen-watch" && check "$screen-watch" "$W" "$H"
  open_from_menu "$main" "alt+v t" "Test Command" "$screen-test-commands" && check "$screen-test-commands" "$W" "$H"
  open_from_menu "$main" "alt+h Left Left Left Up Return" "CAN.*Simulat|CAN-Simulat" "$screen-can-simulator" && check "$screen-can-simulator" "$W" "$H"
  # The log replay: Tools, "Play CAN logfile", the file named in the dialog.
  if open_from_menu "$main" "alt+h Left Left Left a Return" "Play a CAN LOGGER file" "$screen-replay-dialog"; then
    dialog=$(windows_named "Play a CAN LOGGER file" | head -1)
    xdotool windowactivate --sync "$dialog" 2>/dev/null
    sleep 0.5
    xdotool type --delay 20 "$work/short.asc"
    xdotool key Return
    if wait_window "Logfile" 100 >/dev/null; then
      sleep 1.5
      check "$screen-replay" "$W" "$H"
    else
      echo "$screen: no replay window"
      failed=1
    fi
  fi
  import -window root "$work/$screen-tools.png" 2>/dev/null
  kill -TERM "$pid"
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "$screen: vistrel did not close"
    import -window root "$work/$screen-close.png" 2>/dev/null
    kill -KILL "$pid"
    failed=1
  fi
  wait "$pid" 2>/dev/null
  pid=
  desktop_stop
done
[ $failed = 0 ] && echo "first start on 1280x800 and 1600x1000: every window inside the screen (screenshots in $work)"
exit $failed
