// remote_screen.h — what a remote keyboard's user sees of the terminal: while a tool operates the
// terminal remotely over CAN or UDP, the system menu's text goes to the tool's terminal view as
// VT52/VT100 sequences (rows that changed only); when the menu closes the view is cleared.
// Rules a caller must know:
// - Runs on the terminal's own thread (from the command port's service).
// - The tool's view is 80 columns by 25 rows: rows and columns beyond it are not sent.
#pragma once

constexpr int REMOTE_SCREEN_ROWS = 25, REMOTE_SCREEN_COLS = 80;

// One step: sends what changed since the last step (a bounded number of bytes; the rest follows at
// the next step). Nothing while no remote keyboard works the terminal.
void RemoteScreen_Serve();
// Forgets what was sent (a new session starts from a clear view).
void RemoteScreen_Reset();
