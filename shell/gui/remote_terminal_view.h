// remote_terminal_view.h — the Errors tab as the screen of a remotely operated terminal: entering
// and leaving the mode, taking the terminal's output onto the cell screen and showing the cells as
// coloured text. The screen itself is shell/remote_terminal.h.
#pragma once

class QKeyEvent;
class QMenu;
class QTextEdit;
class TMainForm;

void RemoteView_Enter(TMainForm* form);
void RemoteView_Leave(TMainForm* form);
void RemoteView_ProcessInput(TMainForm* form);
// Writes the used cells into the control with one character format per colour run; 0 when nothing
// changed since the last rendering.
int  RemoteView_Render(QTextEdit* edit);
// A key pressed in the Errors tab while it is the terminal: characters and, for the terminal's own
// keyboard, the cursor and function keys go to the terminal; 1 when the key was taken (the cursor
// keys always are, so that the list's caret never moves).
int  RemoteView_Key(const QKeyEvent* key);
// The tab's pop-up menu in this mode: "Clear Screen", "Pause" and "Copy to clipboard".
QMenu* RemoteView_PopupMenu(TMainForm* form);
