// harness_child.h — the terminal harness in a process of its own, for tests that talk to it in real
// time (--realtime or --serve): started with its arguments, awaited until it says it runs, ended by
// the test once the exchange is done (SIGTERM: the harness then saves and prints what its options
// ask, as at the end of its ticks). Everything it prints is collected by a reader thread, so a
// chatty terminal never blocks on a full pipe.
#pragma once
#include <fcntl.h>
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HarnessChild {
 public:
  // `args` follow the program's path; standard output and error go to the collected output.
  explicit HarnessChild(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::string program = std::string(VISTREL_BINARY_DIR) + "/tests/support/terminal_harness";
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return;
    }
    reader_ = std::thread([this, fd = fds[0]] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        std::lock_guard<std::mutex> g(lock_);
        if (n <= 0) {
          closed_ = true;
          changed_.notify_all();
          break;
        }
        out_.append(buf, size_t(n));
        changed_.notify_all();
      }
      close(fd);
    });
  }
  ~HarnessChild() { End(); }
  HarnessChild(const HarnessChild&) = delete;
  HarnessChild& operator=(const HarnessChild&) = delete;

  // Until the terminal runs (its "harness: running"), or it ended before; `guard` only keeps a
  // broken harness from hanging the test.
  bool WaitRunning(std::chrono::seconds guard = std::chrono::seconds(120)) {
    std::unique_lock<std::mutex> g(lock_);
    return changed_.wait_for(g, guard, [this] { return closed_ || out_.find("harness: running\n") != std::string::npos; }) &&
           out_.find("harness: running\n") != std::string::npos;
  }
  // Ends the run (when it still runs) and waits for the process; its exit status, -1 when it did not
  // start or was killed.
  int End() { return Finish(true); }
  // True once the run has ended by itself (its output is closed).
  bool Ended() {
    std::lock_guard<std::mutex> g(lock_);
    return closed_;
  }
  // Waits until the run ends by itself.
  int Wait() { return Finish(false); }
  std::string Output() {
    std::lock_guard<std::mutex> g(lock_);
    return out_;
  }

 private:
  int Finish(bool terminate) {
    if (pid_ > 0) {
      if (terminate) kill(pid_, SIGTERM);
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
      pid_ = -1;
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (reader_.joinable()) reader_.join();
    return status_;
  }
  pid_t pid_ = -1;
  int status_ = -1;
  std::thread reader_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::string out_;
  bool closed_ = false;
};
