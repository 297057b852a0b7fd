// msg_box_window.h — the window side of ShowMsgBox (shell/msg_box.h): a modal box owned by the window
// the user works in as it opens (the modal window up, else the tool's active window, else the main
// window), with the buttons, icon, default button and Help button the style word asks for. Button
// captions are English whatever the tool's language.
#pragma once

class QMessageBox;

void MsgBoxWindow_Install();   // makes ShowMsgBox show real boxes
int  MsgBoxWindow_Result(QMessageBox* box);   // the pressed button's result code, for tests
