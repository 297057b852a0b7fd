#!/usr/bin/env bash
# Answers the disclaimer window of a starting tool with "Yes", as a user would with the keyboard:
# the focus starts on "No", Shift+Tab moves it to "Yes" and the space bar presses it. For tests
# under a virtual X server (DISPLAY set); run it in the background beside the tool.
# Usage: answer_disclaimer.sh [seconds to wait for the window, default 120]
# The limit is on the clock, however quick each round is: an ASan build on a loaded machine may take
# minutes to show the window.
limit=$((SECONDS + ${1:-120}))
while [ $SECONDS -lt $limit ]; do
  w=$(xdotool search --name "Terms of use|Nutzungsbedingungen" 2>/dev/null | head -1)
  if [ -n "$w" ]; then
    sleep 0.5
    xdotool windowfocus --sync "$w" 2>/dev/null
    xdotool key --delay 100 shift+Tab space
    sleep 0.5
    xdotool search --name "Terms of use|Nutzungsbedingungen" >/dev/null 2>&1 || exit 0
  fi
  sleep 0.1
done
echo "answer_disclaimer: no disclaimer window answered" >&2
exit 1
