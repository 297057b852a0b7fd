/*
 * Holds what callers want the please-wait window to show until the window collects it. Texts and
 * options are written under one lock, and PleaseWait_TakeRequests copies them out and clears the
 * change mark; the atomic flags can be read without the lock. PleaseWait_Update skips the wait for
 * the next tick by running the installed hook on the GUI thread.
 */
#include "shell/please_wait.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "shell/gui_thread.h"

std::atomic<int> PleaseWait_Active{0};
std::atomic<int> PleaseWait_StopRequested{0};
std::atomic<int> PleaseWait_WindowExists{0};

namespace {
std::mutex lock;
int options;
int textsChanged;
std::string caption = "Please wait...";
std::string lines[3];
std::atomic<PleaseWaitUpdateHook> updateHook{nullptr};

std::string Cut(const char* text) {
  std::string s(text);
  if (s.size() > PLEASEWAIT_TEXT_MAX) s.resize(PLEASEWAIT_TEXT_MAX);
  return s;
}

// Formats into a local buffer first, so the lock is held only for the copy; vsnprintf cuts the
// text to fit.
void SetLine(int index, const char* format, va_list args) {
  char buf[PLEASEWAIT_TEXT_MAX + 1];
  std::vsnprintf(buf, sizeof buf, format, args);
  std::lock_guard<std::mutex> g(lock);
  lines[index] = buf;
  textsChanged = 1;
}
}  // namespace

void PleaseWait_Show(int opts, const char* cap, const char* line1, const char* line2, const char*) {
  std::lock_guard<std::mutex> g(lock);
  PleaseWait_Active = 1;
  options = opts;
  if (cap) caption = Cut(cap);
  if (line1) lines[0] = Cut(line1);
  if (line2) lines[1] = Cut(line2);
  textsChanged = 1;
  PleaseWait_StopRequested = 0;
}

void PleaseWait_SetLine1(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetLine(0, format, args);
  va_end(args);
}

void PleaseWait_SetLine2(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetLine(1, format, args);
  va_end(args);
}

void PleaseWait_SetLine3(const char* format, ...) {
  va_list args;
  va_start(args, format);
  SetLine(2, format, args);
  va_end(args);
}

void PleaseWait_Hide() { PleaseWait_Active = 0; }

int PleaseWait_IsShown() { return PleaseWait_Active.load(); }

void PleaseWait_Update() {
  if (!PleaseWait_WindowExists) return;
  // A worker's request is shown by the GUI thread: the window applies the requests there.
  if (!GuiThread_IsCurrent()) {
    // Runs the whole function again there, so the window is checked once more in case it has gone
    // meanwhile.
    GuiThread_Run([] { PleaseWait_Update(); });
    return;
  }
  // Loaded once, so a hook removed between test and call cannot lead to a null call.
  if (PleaseWaitUpdateHook hook = updateHook.load()) hook();
}

PleaseWaitRequests PleaseWait_TakeRequests() {
  std::lock_guard<std::mutex> g(lock);
  PleaseWaitRequests r;
  r.active = PleaseWait_Active.load();
  r.textsChanged = textsChanged;
  r.options = options;
  if (textsChanged) {
    r.caption = caption;
    for (int i = 0; i < 3; ++i) r.line[i] = lines[i];
    // Cleared under the same lock as the copy, so a later change is marked anew and not lost.
    textsChanged = 0;
  }
  return r;
}

void PleaseWait_SetUpdateHook(PleaseWaitUpdateHook hook) { updateHook = hook; }
