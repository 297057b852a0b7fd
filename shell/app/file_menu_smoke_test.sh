#!/usr/bin/env bash
# Drives the real program's File menu under a virtual X server with the keyboard: opens the menu
# (screenshot), loads the demo application through "Load Program", saves it through "Save Program
# As.." under a new name and quits through "Exit". Checks the written file and the recent list in
# the settings file.
# Usage: file_menu_smoke_test.sh <vistrel executable> <work folder> <demo application>
set -u
exe=$1
work=$2
demo=$3
for tool in xvfb-run xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is not installed"
    exit 77
  fi
done
if [ -e "$(dirname "$exe")/ORV_CANdbVistrel.ini" ]; then
  echo "SKIPPED: a settings file sits beside the program"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work/config" "$work/run" "$work/files"
chmod 700 "$work/run"
cp "$demo" "$work/files/loaded.rxb"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run" WORK="$work" EXE="$exe"
unset QT_QPA_PLATFORM
export DBUS_SESSION_BUS_ADDRESS=disabled:
# Qt's own file dialogs, the same on every desktop.
export QT_QPA_PLATFORMTHEME=
settings="$work/config/vistrel/ORV_CANdbVistrel.ini"
mkdir -p "$(dirname "$settings")"
printf '[SetupInfo]\nFirstRunOfVersion=60202\n' >"$settings"
export ANSWER="$(cd "$(dirname "$0")" && pwd)/answer_disclaimer.sh"
export SESSION="$(cd "$(dirname "$0")" && pwd)/desktop_session.sh"

# -noreset: a server that resets as its last client leaves refuses, on a loaded machine, a client
# that connects meanwhile (the tool started beside the disclaimer answerer's short-lived probes).
xvfb-run -a -n $((100 + RANDOM % 800)) -s "-screen 0 1280x800x24 -noreset" bash -c '
  set -u
  . "$SESSION"   # its waits (no window manager here)
  fail() { echo "$1"; cat "$WORK/vistrel.log"; kill -KILL "$pid" 2>/dev/null; exit 1; }
  "$EXE" >"$WORK/vistrel.log" 2>&1 &
  pid=$!
  "$ANSWER" &
  main=""
  # A limit on the clock only against a hang: an ASan build on a loaded machine may take minutes.
  limit=$((SECONDS + 240))
  while [ $SECONDS -lt $limit ]; do
    kill -0 "$pid" 2>/dev/null || fail "vistrel ended during start-up"
    main=$(xdotool search --name "^CAN Vistrel( V| - /)" 2>/dev/null | head -1)
    [ -n "$main" ] && break
    sleep 0.1
  done
  [ -n "$main" ] || fail "no main window after 240 s"
  # The start-up has run through once the title names the program file.
  wait_for 240 eval "xdotool getwindowname \"\$main\" 2>/dev/null | grep -q \"^CAN Vistrel - /\"" ||
    fail "the start-up did not end within 240 s"
  # Keys wait in line behind the focus: the window that takes them has it first.
  keys() { xdotool windowfocus --sync "$main" 2>/dev/null; xdotool key --delay 120 "$@"; }
  menu_screenshot() {   # file
    wait_for 60 menu_shown || fail "the File menu did not open"
    import -window root "$1" || fail "screenshot failed"
    xdotool key Escape
    wait_for 60 eval "! menu_shown" || fail "the File menu did not close"
  }
  # The file dialog is awaited by its title, typed into once it has the focus, and awaited until it
  # is gone: on a loaded machine it may open, or close, seconds after the key.
  type_path() {
    local dialog="" until=$((SECONDS + 120))
    while [ $SECONDS -lt $until ] && [ -z "$dialog" ]; do
      dialog=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
      [ -n "$dialog" ] || sleep 0.2
    done
    [ -n "$dialog" ] || fail "no file dialog \"$1\""
    xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog"
    xdotool key ctrl+a
    xdotool type --delay 20 "$2"
    xdotool key Return
    until=$((SECONDS + 120))
    while [ $SECONDS -lt $until ] && xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; do sleep 0.2; done
    xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && fail "the file dialog \"$1\" stayed open"
  }

  keys alt+f
  menu_screenshot "$WORK/file_menu.png"

  keys alt+f l
  type_path "Load CAN-Terminal program file" "$WORK/files/loaded.rxb"
  # The load has run once the title names the loaded file.
  wait_for 120 eval "xdotool getwindowname \"\$main\" 2>/dev/null | grep -q \"loaded.rxb\"" || fail "the title does not name the loaded file"
  keys alt+f
  menu_screenshot "$WORK/file_menu_loaded.png"

  keys alt+f a
  type_path "Save CAN-Terminal program file" "$WORK/files/saved_as.rxb"
  # The file is awaited: on a loaded machine the save may take longer than the pause after typing.
  limit=$((SECONDS + 60))
  while [ $SECONDS -lt $limit ] && [ ! -s "$WORK/files/saved_as.rxb" ]; do sleep 0.2; done
  [ -s "$WORK/files/saved_as.rxb" ] || fail "Save As wrote no file"

  keys alt+f x
  limit=$((SECONDS + 60))
  while [ $SECONDS -lt $limit ] && kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
  kill -0 "$pid" 2>/dev/null && fail "vistrel did not close through File, Exit"
  wait "$pid"
  rc=$?
  [ "$rc" = 0 ] || fail "vistrel exit code $rc"
'
rc=$?
[ $rc = 0 ] || exit $rc
[ -s "$work/file_menu.png" ] || { echo "no screenshot of the File menu"; exit 1; }
grep -q "Vistrel demo" "$work/files/saved_as.rxb" || { echo "the saved file is not the demo application"; exit 1; }
grep -q "^RecentFile0=$work/files/saved_as.rxb" "$settings" || { echo "the saved file is not the newest recent file"; cat "$settings"; exit 1; }
grep -q "^RecentFile1=$work/files/loaded.rxb" "$settings" || { echo "the loaded file is not in the recent list"; cat "$settings"; exit 1; }
grep -q "^CurrFile=$work/files/saved_as.rxb" "$settings" || { echo "the current file is not the saved one"; exit 1; }
echo "loaded, saved as and quit through the File menu (menu screenshot: $work/file_menu.png)"
