#include "shell/gui_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {
std::mutex lock;
std::thread::id guiThread;   // default: none named
std::atomic<GuiThreadPoster> poster{nullptr};
}  // namespace

void GuiThread_SetCurrent() {
  std::lock_guard<std::mutex> g(lock);
  guiThread = std::this_thread::get_id();
}

void GuiThread_Forget() {
  std::lock_guard<std::mutex> g(lock);
  guiThread = std::thread::id();
  poster = nullptr;
}

bool GuiThread_IsCurrent() {
  std::lock_guard<std::mutex> g(lock);
  return guiThread == std::thread::id() || guiThread == std::this_thread::get_id();
}

void GuiThread_SetPoster(GuiThreadPoster p) { poster = p; }

void GuiThread_Run(std::function<void()> job) {
  if (!job) return;
  if (GuiThread_IsCurrent()) {
    job();
    return;
  }
  if (GuiThreadPoster p = poster.load()) p(std::move(job));
}

void GuiThread_Require(const char* where) {
#ifndef NDEBUG
  if (GuiThread_IsCurrent()) return;
  std::fprintf(stderr, "A widget was touched off the GUI thread: %s\n", where ? where : "?");
  std::fflush(stderr);
  std::abort();
#else
  (void)where;
#endif
}
