# desktop_session.sh — sourced by the window tests: a virtual screen with a window manager, as a
# user's desktop has one, and a fresh home folder per start of the tool.
#   desktop_require                      exits 77 (skipped) when Xvfb, openbox or the X tools are missing
#   desktop_start WxH                    starts Xvfb on a free display and openbox on it; sets DISPLAY
#   desktop_stop                         ends both
#   fresh_home FOLDER                    a new home with its XDG folders; exports HOME and XDG_*
#   window_frame ID                      "x y w h" of the window with the frame the window manager put around it
#   windows_named PATTERN                the ids of visible windows whose title matches
#   wait_for SECONDS COMMAND...          runs COMMAND until it succeeds; returns 1 when it never did in time
#   wait_window PATTERN [seconds]        the id of the first visible window whose title matches; returns 1 after the time
#   wait_no_window PATTERN [seconds]     until no visible window's title matches
#   wait_active ID [seconds]             until the window has the keyboard focus
#   stacked_above A B                    whether window A lies above window B (the window manager's stacking order)
#   frames_inside W H                    1 line per visible window that is not inside 0,0..W,H; returns 1 then
#   menu_shown                           whether a menu of the tool is open
#   hold_window_manager / release_window_manager   stop and go on with the window manager (a late one)
# The times are guards against a hang on a loaded machine, not expected durations: every wait ends
# as soon as the state it waits for is there.

desktop_require() {
  for tool in Xvfb openbox xdotool xwininfo xprop xdpyinfo import; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIPPED: $tool is not installed"; exit 77; }
  done
}

desktop_start() {
  local geometry=$1 n
  for _ in 1 2 3 4 5 6 7 8; do
    n=$((100 + RANDOM % 800))
    [ -e "/tmp/.X$n-lock" ] && continue
    # Without -noreset the server resets whenever its last client leaves, and on a loaded machine
    # refuses a client that connects meanwhile (the window manager after the readiness probe).
    Xvfb ":$n" -screen 0 "${geometry}x24" -nolisten tcp -noreset >/dev/null 2>&1 &
    DESKTOP_XVFB=$!
    # The server is ready once a client can open the display; one that ended (the display was
    # taken after all) is given up at once.
    wait_for 30 eval 'xdpyinfo -display ":$n" >/dev/null 2>&1 || ! kill -0 "$DESKTOP_XVFB" 2>/dev/null'
    if kill -0 "$DESKTOP_XVFB" 2>/dev/null && xdpyinfo -display ":$n" >/dev/null 2>&1; then
      export DISPLAY=":$n"
      # The window manager owns the screen once it has set its check window. One that ended before
      # it did (seen on a starved machine) is started again.
      for _ in 1 2 3; do
        openbox >/dev/null 2>&1 &
        DESKTOP_WM=$!
        wait_for 60 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || ! kill -0 "$DESKTOP_WM" 2>/dev/null'
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && return 0
        kill -0 "$DESKTOP_WM" 2>/dev/null && break
        echo "the window manager ended before it took the screen; starting it again"
      done
      echo "the window manager did not take the screen"
      return 1
    fi
    kill "$DESKTOP_XVFB" 2>/dev/null
    wait "$DESKTOP_XVFB" 2>/dev/null
    DESKTOP_XVFB=
  done
  echo "could not start a virtual screen"
  return 1
}

desktop_stop() {
  release_window_manager 2>/dev/null
  [ -n "${DESKTOP_WM:-}" ] && kill "$DESKTOP_WM" 2>/dev/null
  [ -n "${DESKTOP_XVFB:-}" ] && kill "$DESKTOP_XVFB" 2>/dev/null
  wait "${DESKTOP_WM:-}" "${DESKTOP_XVFB:-}" 2>/dev/null
  DESKTOP_WM= DESKTOP_XVFB=
}

fresh_home() {
  rm -rf "$1"
  mkdir -p "$1/.config" "$1/.local/share" "$1/.cache" "$1/run"
  chmod 700 "$1/run"
  export HOME="$1" XDG_CONFIG_HOME="$1/.config" XDG_DATA_HOME="$1/.local/share" XDG_CACHE_HOME="$1/.cache"
  export XDG_RUNTIME_DIR="$1/run"
  # A bare virtual display has no desktop session; without a bus address libdbus would start one.
  export DBUS_SESSION_BUS_ADDRESS=disabled:
  unset QT_QPA_PLATFORM
}

window_frame() {
  local id=$1 x y w h l=0 r=0 t=0 b=0 ext
  read -r x y w h < <(xwininfo -id "$id" 2>/dev/null |
    awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}')
  ext=$(xprop -id "$id" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ',')
  [ -n "$ext" ] && read -r l r t b <<<"$ext"
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}

windows_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null; }

wait_for() {
  local limit=$((SECONDS + $1))
  shift
  while :; do
    "$@" && return 0
    [ $SECONDS -ge $limit ] && return 1
    sleep 0.1
  done
}

first_window_named() {
  local id
  id=$(windows_named "$1" | head -1)
  [ -n "$id" ] && echo "$id"
}

wait_window() { wait_for "${2:-60}" first_window_named "$1"; }

no_window_named() { [ -z "$(windows_named "$1")" ]; }

wait_no_window() { wait_for "${2:-60}" no_window_named "$1"; }

window_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

wait_active() { wait_for "${2:-30}" window_active "$1"; }

stacked_above() {
  local order
  order=$(xprop -root _NET_CLIENT_LIST_STACKING 2>/dev/null | sed -n 's/.*# *//p' | tr -d ',')
  local a b i=0 n
  for n in $order; do
    i=$((i + 1))
    [ $((n)) = $(($1)) ] && a=$i
    [ $((n)) = $(($2)) ] && b=$i
  done
  [ -n "${a:-}" ] && [ -n "${b:-}" ] && [ "$a" -gt "$b" ]
}

frames_inside() {
  local W=$1 H=$2 bad=0 id x y w h name
  for id in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    name=$(xdotool getwindowname "$id" 2>/dev/null)
    [ -z "$name" ] && continue
    read -r x y w h < <(window_frame "$id")
    if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "$W" ] || [ $((y + h)) -gt "$H" ]; then
      echo "window \"$name\" lies at $x,$y ${w}x$h, not inside ${W}x$H"
      bad=1
    fi
  done
  return $bad
}

# A menu is a window of the tool that no window manager frames (override-redirect); the type Qt
# names it by is not kept when the menu opens again.
menu_shown() {
  local id
  for id in $(xdotool search --onlyvisible --class vistrel 2>/dev/null); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Override Redirect State: yes" && return 0
  done
  return 1
}

# A window manager on a loaded machine frames a new window late: held, it frames nothing until it
# goes on.
hold_window_manager() { [ -n "${DESKTOP_WM:-}" ] && kill -STOP "$DESKTOP_WM"; }
release_window_manager() { [ -n "${DESKTOP_WM:-}" ] && kill -CONT "$DESKTOP_WM"; }
