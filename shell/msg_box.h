// msg_box.h — the one way the tool shows a message box: ShowMsgBox. It supplies the translated
// tool name when no caption is given, offers a Help button for a help topic and keeps the LCD
// emulator window from covering the box. Callers translate their text first.
// Without a window system (headless runs) no box can show and every call returns 0, which callers
// treat as no confirmation.
// Any thread may call both: only the GUI thread shows the box. From another thread a box that only
// tells is posted and IDOK comes back at once; a question waits for the user's answer on the GUI
// thread (so its caller must hold no lock the GUI thread takes, TransferLock above all), and one
// that no window can ask any more answers with its declining button (Cancel, else No).
#pragma once
#include <string>

// Style word: buttons in bits 0-3, icon in bits 4-7, default button in bits 8-11, Help 0x4000.
constexpr int MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
              MB_RETRYCANCEL = 0x5, MB_CANCELTRYCONTINUE = 0x6;
constexpr int MB_ICONHAND = 0x10, MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONASTERISK = 0x40;
constexpr int MB_ICONERROR = MB_ICONHAND, MB_ICONWARNING = MB_ICONEXCLAMATION, MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr int MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_HELP = 0x4000;
// Results: the number of the pressed button.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
              IDTRYAGAIN = 10, IDCONTINUE = 11;

int ShowMsgBox(const char* text, const char* caption, int style, int helpTopic = -1);
// The text of a box for a file that could not be loaded or saved: what failed, the file and why,
// all translated, e.g. "Could not load the program file\r\n\r\n   \"<path>\"\r\n\r\nReason: the
// file does not exist." An empty reason reads "unknown".
std::string FileFailureText(const char* what, const std::string& path, const std::string& reason);
// A box with no owner window, used before the main window exists (e.g. a second copy).
int ShowSystemMsgBox(const char* text, const char* caption, int style);

// The buttons a style asks for, in their order; returns their count (1..3).
int MsgBox_Buttons(int style, int buttons[3]);
int MsgBox_DefaultButton(int style);   // result code of the default button
int MsgBox_EscapeResult(int style);    // what closing the box without a button returns; 0 = not allowed

struct MsgBoxRequest {
  std::string text, caption;
  int style;
  int helpTopic;      // above 0: a Help button opens it
  bool ownedByMain;   // false for ShowSystemMsgBox
};
using MsgBoxPresenter = int (*)(const MsgBoxRequest& request);
void MsgBox_SetPresenter(MsgBoxPresenter presenter);   // the window side installs the real one
using MsgBoxHook = void (*)();
void MsgBox_SetSuspendStayOnTopHook(MsgBoxHook hook);  // the LCD emulator window's stay-on-top switch
void SuspendLcdEmuStayOnTop();
// The platform's beep (the window side installs it; without one nothing sounds). kind 0 is the
// default sound, 1 the warning sound.
using BeepHook = void (*)(int kind);
void MsgBox_SetBeepHook(BeepHook hook);
void ToolBeep(int kind);
