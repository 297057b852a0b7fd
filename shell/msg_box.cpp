#include "shell/msg_box.h"

#include "shell/gui_thread.h"
#include "shell/translation.h"
#include "terminal/core/log_call.h"

namespace {
MsgBoxPresenter presenter;
MsgBoxHook suspendHook;
}  // namespace

void MsgBox_SetPresenter(MsgBoxPresenter p) { presenter = p; }
void MsgBox_SetSuspendStayOnTopHook(MsgBoxHook hook) { suspendHook = hook; }

namespace {
BeepHook beepHook;
}
void MsgBox_SetBeepHook(BeepHook hook) { beepHook = hook; }
void ToolBeep(int kind) {
  if (beepHook) GuiThread_Run([kind] { if (beepHook) beepHook(kind); });
}

void SuspendLcdEmuStayOnTop() {
  if (suspendHook) GuiThread_Run([] { if (suspendHook) suspendHook(); });
}

namespace {
// The answer of a question that could not be put to the user (no window side, or it went away):
// the button that declines, as when the user closed the box.
int NotAskedAnswer(int style) {
  int buttons[3];
  const int n = MsgBox_Buttons(style, buttons);
  for (int declining : {IDCANCEL, IDNO, IDABORT})
    for (int i = 0; i < n; ++i)
      if (buttons[i] == declining) return declining;
  return buttons[0];
}

int Present(const MsgBoxRequest& r) {
  if (r.ownedByMain) SuspendLcdEmuStayOnTop();
  return presenter ? presenter(r) : 0;
}

// Only the GUI thread shows a box. Another thread posts one that only tells and goes on; a
// question waits there until the GUI thread has asked it and brings back the button pressed.
int Show(const MsgBoxRequest& r) {
  if (GuiThread_IsCurrent()) return Present(r);
  int buttons[3];
  if (MsgBox_Buttons(r.style, buttons) == 1) {
    GuiThread_Run([r] { Present(r); });
    return IDOK;
  }
  int answer = 0;
  if (!GuiThread_RunAndWait([&r, &answer] { answer = Present(r); })) {
    answer = NotAskedAnswer(r.style);
    LogMessage(LOG_WARNING, "Not asked, no window to ask in: %s", r.text.c_str());
  }
  return answer;
}
}  // namespace

int ShowMsgBox(const char* text, const char* caption, int style, int helpTopic) {
  MsgBoxRequest r;
  r.text = text ? text : "";
  r.caption = caption ? caption : TranslateString("CAN Vistrel");
  r.style = style;
  r.helpTopic = helpTopic;
  r.ownedByMain = true;
  return Show(r);
}

int ShowSystemMsgBox(const char* text, const char* caption, int style) {
  return Show(MsgBoxRequest{text ? text : "", caption ? caption : "", style, -1, false});
}

int MsgBox_Buttons(int style, int b[3]) {
  switch (style & 0xF) {
    case MB_OKCANCEL: b[0] = IDOK, b[1] = IDCANCEL; return 2;
    case MB_ABORTRETRYIGNORE: b[0] = IDABORT, b[1] = IDRETRY, b[2] = IDIGNORE; return 3;
    case MB_YESNOCANCEL: b[0] = IDYES, b[1] = IDNO, b[2] = IDCANCEL; return 3;
    case MB_YESNO: b[0] = IDYES, b[1] = IDNO; return 2;
    case MB_RETRYCANCEL: b[0] = IDRETRY, b[1] = IDCANCEL; return 2;
    case MB_CANCELTRYCONTINUE: b[0] = IDCANCEL, b[1] = IDTRYAGAIN, b[2] = IDCONTINUE; return 3;
    default: b[0] = IDOK; return 1;
  }
}

int MsgBox_DefaultButton(int style) {
  int b[3];
  int n = MsgBox_Buttons(style, b);
  int index = (style >> 8) & 0xF;
  return b[index < n ? index : 0];
}

int MsgBox_EscapeResult(int style) {
  int b[3];
  int n = MsgBox_Buttons(style, b);
  if (n == 1) return IDOK;
  for (int i = 0; i < n; ++i)
    if (b[i] == IDCANCEL) return IDCANCEL;
  return 0;
}

std::string FileFailureText(const char* what, const std::string& path, const std::string& reason) {
  std::string text = TranslateString(what);
  text += "\r\n\r\n   \"" + path + "\"\r\n\r\n";
  text += TranslateString("Reason:");
  text += " ";
  text += TranslateString(reason.empty() ? "unknown" : reason.c_str());
  if (text.back() != '.') text += ".";
  return text;
}
