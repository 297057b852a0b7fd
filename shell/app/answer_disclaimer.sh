#!/usr/bin/env bash
# Answers the disclaimer window of a starting tool with "Yes", as a user would with the keyboard:
# the focus starts on "No", Shift+Tab moves it to "Yes" and the space bar presses it. For tests
# under a virtual X server (DISPLAY set); run it in the background beside the tool.
# Usage: answer_disclaimer.sh [seconds to wait for the window, default 120]
# The limit is on the clock, however quick each round is: an ASan build on a loaded machine may take
# minutes to show the window.
# Keys go to the window once it has the focus (they wait in line behind it); the window is then
# awaited until it is gone, however long that takes: pressed again while it closes, the keys would
# move the focus back to "No" and press it.
limit=$((SECONDS + ${1:-120}))
gone() { ! xdotool search --onlyvisible --name "Terms of use|Nutzungsbedingungen" >/dev/null 2>&1; }
while [ $SECONDS -lt $limit ]; do
  w=$(xdotool search --onlyvisible --name "Terms of use|Nutzungsbedingungen" 2>/dev/null | head -1)
  if [ -n "$w" ] && xdotool windowfocus --sync "$w" 2>/dev/null; then
    xdotool key --delay 100 shift+Tab space
    until=$((SECONDS + 60))
    while [ $SECONDS -lt $until ]; do
      gone && exit 0
      sleep 0.1
    done
  fi
  sleep 0.1
done
echo "answer_disclaimer: no disclaimer window answered" >&2
exit 1
