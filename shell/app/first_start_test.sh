#!/usr/bin/env bash
# A first start as a new user meets it, on a desktop with a window manager: fresh home folder,
# disclaimer answered, on a 1024x768, a 1280x800 and a 1600x1000 screen. The main window, the
# emulator and the first-run reminder lie fully on the screen, title bars included, the emulator in
# front of the main window, and so does every tool window opened from the menus afterwards (watch,
# test commands, errors and trace, CAN simulator, log replay). On the 1280x800 screen the window
# manager frames the CAN simulator and the log replay late, as on a loaded machine: held for some
# seconds while they show, it frames them where the tool put them, which must be inside too. On
# the 1600x1000 screen, too small for both side by side, the emulator leaves the main window's top
# (menus and tabs) free, and minimised it goes alone.
# Every step waits for the state it checks (a window shown, moved inside, focused); the times given
# are only guards against a hang.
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

# A window is checked once the window manager has framed it and the tool has moved it inside: the
# check passes as soon as everything lies inside, and fails when that never happens.
check() {   # what, W, H
  local out
  if ! wait_for 20 frames_inside "$2" "$3" >/dev/null; then
    out=$(frames_inside "$2" "$3")
    echo "$1: $out"
    import -window root "$work/$1.png" 2>/dev/null
    failed=1
  fi
}

# Whether a window's frame leaves the top of the main window's (title, menus, tool bar, tabs) free.
top_free() {   # main window id, other window id
  local mx my mw mh ox oy ow oh
  read -r mx my mw mh < <(window_frame "$1")
  read -r ox oy ow oh < <(window_frame "$2")
  [ "$ox" -ge $((mx + mw)) ] || [ $((ox + ow)) -le "$mx" ] || [ "$oy" -ge $((my + 110)) ] || [ $((oy + oh)) -le "$my" ]
}

in_state() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: $2"; }

# The window manager is held while the last key opens the window: for so many seconds (the time is
# what is tried here, no wait for a state), longer than the tool's own checks right after a show.
late_frame=0
press_last_key_late() {   # key
  hold_window_manager
  xdotool key "$1"
  sleep "$late_frame"
  release_window_manager
}

# The menus are opened from the right (Help has the only H).
open_from_menu() {   # main window id, keys, window title pattern, what
  # Keys sent before the main window has the focus go nowhere: the keys wait for the focus, and a
  # menu that did not open all the same is tried again.
  for _ in 1 2 3; do
    xdotool key Escape Escape 2>/dev/null
    xdotool windowactivate "$1" 2>/dev/null
    wait_active "$1" 30 || continue
    if [ "$late_frame" -gt 0 ] && [ "${2##* }" = Return ]; then
      xdotool key --delay 150 ${2% *}
      wait_for 20 menu_shown || continue
      press_last_key_late Return
    else
      xdotool key --delay 150 $2
    fi
    if wait_window "$3" 20 >/dev/null; then
      return 0
    fi
  done
  echo "$4: no window \"$3\" after the menu"
  import -window root "$work/$4-missing.png" 2>/dev/null
  failed=1
  return 1
}

for screen in 1024x768 1280x800 1600x1000; do
  W=${screen%x*}
  H=${screen#*x}
  fresh_home "$work/home-$screen"
  desktop_start "$screen" || exit 1
  "$exe" >"$work/vistrel-$screen.log" 2>&1 &
  pid=$!
  "$here/answer_disclaimer.sh" 120 >/dev/null 2>&1 &
  # The main window: titled with the version until the first pass names the program file (the
  # first-run reminder, "CAN Vistrel - Info", is no file).
  main=$(wait_window "^CAN Vistrel( V| - /)" 180) || { echo "$screen: no main window"; cat "$work/vistrel-$screen.log"; exit 1; }
  emulator=$(wait_window "^Sim" 120) || { echo "$screen: no emulator window"; failed=1; }
  box=$(wait_window " - Info$" 120) || { echo "$screen: no first-run reminder at a first start"; failed=1; }
  check "$screen-first-start" "$W" "$H"
  import -window root "$work/$screen-first-start.png" 2>/dev/null
  if [ -n "$box" ]; then
    xdotool windowactivate "$box" 2>/dev/null
    wait_active "$box" 30 && xdotool key Return
    wait_no_window " - Info$" 30 || { echo "$screen: the first-run reminder did not close"; failed=1; }
  fi
  # On a small screen the emulator overlaps the main window: it comes in front of it (once the
  # first-run reminder, which stays in front of both, is answered).
  if [ -n "$emulator" ] && ! wait_for 20 stacked_above "$emulator" "$main"; then
    echo "$screen: the emulator stayed behind the main window"
    import -window root "$work/$screen-emulator-behind.png" 2>/dev/null
    failed=1
  fi
  if [ "$screen" = 1600x1000 ] && [ -n "$emulator" ]; then
    if ! wait_for 20 top_free "$main" "$emulator"; then
      echo "$screen: the emulator covers the top of the main window ($(window_frame "$emulator") over $(window_frame "$main"))"
      import -window root "$work/$screen-emulator-over-top.png" 2>/dev/null
      failed=1
    fi
    xdotool windowminimize "$emulator"
    if ! wait_for 20 in_state "$emulator" Iconic || ! in_state "$main" Normal; then
      echo "$screen: minimising the emulator took the main window along"
      import -window root "$work/$screen-emulator-minimised.png" 2>/dev/null
      failed=1
    fi
    xdotool windowactivate "$emulator" 2>/dev/null
    xdotool windowactivate "$main" 2>/dev/null
    wait_for 20 in_state "$emulator" Normal
    wait_for 20 in_state "$main" Normal
  fi
  open_from_menu "$main" "alt+v w" "Watch" "$screen-watch" && check "$screen-watch" "$W" "$H"
  open_from_menu "$main" "alt+v t" "Test Command" "$screen-test-commands" && check "$screen-test-commands" "$W" "$H"
  # View, "... show in a se&parate window": the errors and trace window.
  open_from_menu "$main" "alt+v p" "Errors, Messages, Trace History" "$screen-trace" && check "$screen-trace" "$W" "$H"
  [ "$screen" = 1280x800 ] && late_frame=5
  open_from_menu "$main" "alt+h Left Left Left Up Return" "CAN.*Simulat|CAN-Simulat" "$screen-can-simulator" && check "$screen-can-simulator" "$W" "$H"
  # The log replay: Tools, "Play CAN logfile", the file named in the dialog.
  held=$late_frame
  late_frame=0
  if open_from_menu "$main" "alt+h Left Left Left y" "Play a CAN LOGGER file" "$screen-replay-dialog"; then
    dialog=$(windows_named "Play a CAN LOGGER file" | head -1)
    xdotool windowactivate "$dialog" 2>/dev/null
    wait_active "$dialog" 30
    xdotool type --delay 20 "$work/short.asc"
    late_frame=$held
    if [ "$late_frame" -gt 0 ]; then press_last_key_late Return; else xdotool key Return; fi
    late_frame=0
    if wait_window "Logfile" 60 >/dev/null; then
      check "$screen-replay" "$W" "$H"
    else
      echo "$screen: no replay window"
      failed=1
    fi
  fi
  import -window root "$work/$screen-tools.png" 2>/dev/null
  kill -TERM "$pid"
  if ! wait_for 60 eval '! kill -0 "$pid" 2>/dev/null'; then
    echo "$screen: vistrel did not close"
    import -window root "$work/$screen-close.png" 2>/dev/null
    kill -KILL "$pid"
    failed=1
  fi
  wait "$pid" 2>/dev/null
  pid=
  desktop_stop
done
[ $failed = 0 ] && echo "first start on 1024x768, 1280x800 and 1600x1000: every window inside the screen, the emulator in front (screenshots in $work)"
exit $failed
