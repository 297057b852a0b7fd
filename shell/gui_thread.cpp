/*
 * Keeps one thread id and one poster function, and decides for each job whether it runs on the
 * spot or goes to the poster. GuiThread_Run and GuiThread_RunAndWait first compare the calling
 * thread with the stored id; GuiThread_Post skips that test. GuiThread_RunAndWait adds a shared
 * completion record, which the destruction of the posted job closes.
 */
#include "shell/gui_thread.h"

#include <atomic>
#include <condition_variable>
#include <memory>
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

// A default thread id equals no running thread, so it can stand for "none named" and make the
// answer true everywhere. The mutex is free again on return, so a job run after this test may
// itself call the functions here.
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

void GuiThread_Post(std::function<void()> job) {
  if (!job) return;
  if (GuiThreadPoster p = poster.load()) p(std::move(job));
}

namespace {
// What a waiting thread learns of its posted job: ran it, or dropped it. The last copy of the job
// tells either way as it goes, so a job that the event loop throws away unrun frees its waiter too.
struct Completion {
  std::mutex m;
  std::condition_variable cv;
  bool finished = false, ran = false;
};
struct CompletionNotice {
  explicit CompletionNotice(std::shared_ptr<Completion> completion) : c(std::move(completion)) {}
  CompletionNotice(const CompletionNotice&) = delete;
  CompletionNotice& operator=(const CompletionNotice&) = delete;
  std::shared_ptr<Completion> c;
  ~CompletionNotice() {
    std::lock_guard<std::mutex> g(c->m);
    c->finished = true;
    c->cv.notify_all();
  }
};
}  // namespace

bool GuiThread_RunAndWait(std::function<void()> job) {
  if (!job) return false;
  if (GuiThread_IsCurrent()) {
    job();
    return true;
  }
  GuiThreadPoster p = poster.load();
  if (!p) return false;
  auto completion = std::make_shared<Completion>();
  {
    // The block drops this thread's own reference to the notice once the job is posted. Kept alive
    // here, it would hold back the destructor that sets finished, and the wait below would never
    // end.
    auto notice = std::make_shared<CompletionNotice>(completion);
    p([job = std::move(job), notice] {
      job();
      std::lock_guard<std::mutex> g(notice->c->m);
      notice->c->ran = true;
    });
  }
  std::unique_lock<std::mutex> g(completion->m);
  // The predicate also covers a job that ended before the wait began.
  completion->cv.wait(g, [&] { return completion->finished; });
  return completion->ran;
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
