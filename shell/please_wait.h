// please_wait.h — requests to the please-wait window: show or hide it, its caption, three text
// lines and the Stop button. Any thread may call these; they only change the request state, under
// a lock, and the window (on the GUI thread) takes whole texts from it on its next tick or at
// PleaseWait_Update. A text holds at most 1025 characters; longer ones are cut.
#pragma once
#include <atomic>
#include <string>

constexpr int PLEASEWAIT_OPT_STOP_BUTTON = 1;
constexpr int PLEASEWAIT_TEXT_MAX = 1025;

extern std::atomic<int> PleaseWait_Active;          // the window is requested to show
extern std::atomic<int> PleaseWait_StopRequested;   // the user clicked Stop
extern std::atomic<int> PleaseWait_WindowExists;    // set by the window while it exists

void PleaseWait_Show(int options, const char* caption, const char* line1, const char* line2, const char* unused = nullptr);
void PleaseWait_SetLine1(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PleaseWait_SetLine2(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PleaseWait_SetLine3(const char* format, ...) __attribute__((format(printf, 1, 2)));
void PleaseWait_Hide();
int  PleaseWait_IsShown();   // PleaseWait_Active
// Applies the requests at once when the window exists (else does nothing); called from another
// thread it leaves that to the GUI thread.
void PleaseWait_Update();

// What the window takes on each tick: the texts only when they changed since the last take.
struct PleaseWaitRequests {
  int active;
  int textsChanged;
  int options;
  std::string caption, line[3];
};
PleaseWaitRequests PleaseWait_TakeRequests();
using PleaseWaitUpdateHook = void (*)();
void PleaseWait_SetUpdateHook(PleaseWaitUpdateHook hook);   // the window installs its apply step
