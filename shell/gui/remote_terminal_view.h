// remote_terminal_view.h — the Errors tab as the screen of a remotely operated terminal: entering
// and leaving the mode, taking the terminal's output onto the cell screen and showing the cells as
// coloured text. The screen itself is shell/remote_terminal.h.
#pragma once

class QTextEdit;
class TMainForm;

void RemoteView_Enter(TMainForm* form);
void RemoteView_Leave(TMainForm* form);
void RemoteView_ProcessInput(TMainForm* form);
// Writes the used cells into the control with one character format per colour run; 0 when nothing
// changed since the last rendering.
int  RemoteView_Render(QTextEdit* edit);
