// serial_test_support.h — a socat pty pair for the serial tests, and the log lines written so far.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "terminal/core/trace_history.h"

// Two linked ptys: the driver opens `a`, the test plays the peer on `b` (raw, non-blocking).
class PtyPair {
public:
  PtyPair() {
    char tmpl[] = "/tmp/vistrel-pty-XXXXXX";
    dir = mkdtemp(tmpl);
    a = dir + "/a";
    b = dir + "/b";
    pid = fork();
    if (pid == 0) {
      std::string la = "pty,raw,echo=0,link=" + a, lb = "pty,raw,echo=0,link=" + b;
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      execlp("socat", "socat", la.c_str(), lb.c_str(), (char*)nullptr);
      _exit(127);
    }
    for (int i = 0; i < 500; i++) {
      struct stat st;
      if (stat(a.c_str(), &st) == 0 && stat(b.c_str(), &st) == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    peer = open(b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (peer >= 0) {
      termios t{};
      tcgetattr(peer, &t);
      cfmakeraw(&t);
      tcsetattr(peer, TCSANOW, &t);
    }
  }
  ~PtyPair() {
    if (peer >= 0) close(peer);
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    unlink(a.c_str());
    unlink(b.c_str());
    rmdir(dir.c_str());
  }
  bool ok() const { return peer >= 0; }
  void send(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(peer, bytes.data() + done, bytes.size() - done);
      if (n > 0) done += size_t(n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Reads until `count` bytes came or the time ran out.
  std::vector<uint8_t> receive(size_t count, int timeoutMs = 2000) {
    std::vector<uint8_t> got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      uint8_t buf[4096];
      ssize_t n = read(peer, buf, sizeof buf);
      if (n > 0) got.insert(got.end(), buf, buf + n);
      else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }
  std::string dir, a, b;
  pid_t pid = -1;
  int peer = -1;
};

inline std::string LogTextSoFar() {
  std::string all;
  int first = TraceHist_GetFirstIndex(), n = TraceHist_Count();
  for (int k = 0; k < n; k++) {
    int i = (first + k) % TRACEHIST_SIZE;
    char line[512];
    TraceHist_FormatEntry(i, line, sizeof line);
    all += line;
    all += '\n';
  }
  return all;
}

// True as soon as `pred` holds. The bound only keeps a fault from hanging the test: on a loaded
// machine (many test programs on two cores) the serial thread may wait seconds for the processor.
template <class Pred>
bool WaitFor(Pred pred, int timeoutMs = 20000) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
