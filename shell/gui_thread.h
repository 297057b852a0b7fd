// gui_thread.h — which thread is the GUI thread, and how other threads hand it what they want shown.
// Only the GUI thread touches a widget: a worker (the transfer thread, a receive thread) posts a job,
// and the GUI thread runs it from its event loop. The window side names its thread and installs the
// poster at start; headless runs have neither, and then every thread counts as the GUI thread.
// Rules a caller must know:
// - A posted job runs later, in order, on the GUI thread: it must not refer to the poster's stack.
// - GuiThread_RunAndWait blocks its caller until the GUI thread ran the job: the caller must hold
//   no lock that the GUI thread takes meanwhile (TransferLock above all), or both wait for ever.
// - GuiThread_Require is for the window side's hooks: reached from another thread it stops a build
//   with checks (the test build) at once, naming the place, instead of corrupting the window system.
#pragma once
#include <functional>

void GuiThread_SetCurrent();            // the calling thread is the GUI thread
void GuiThread_Forget();                // no GUI thread any more (the window side ended)
bool GuiThread_IsCurrent();             // true on the GUI thread, or while none was named
using GuiThreadPoster = void (*)(std::function<void()> job);
void GuiThread_SetPoster(GuiThreadPoster poster);
// On the GUI thread the job runs at once; from another thread it is posted (dropped without a poster).
void GuiThread_Run(std::function<void()> job);
// Posted to the GUI thread from any thread, the GUI thread too; dropped without a poster. Never runs
// on the caller: for a thread that may outlive the window side.
void GuiThread_Post(std::function<void()> job);
// Runs the job on the GUI thread and returns once it ran: at once on the GUI thread; from another
// thread it is posted and waited for. false when it did not run: no poster, or the posted job was
// dropped unrun (the event loop ended).
bool GuiThread_RunAndWait(std::function<void()> job);
void GuiThread_Require(const char* where);
