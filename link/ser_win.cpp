/*
 * Drives one serial port from two sides: callers open, configure and write it, while an I/O thread
 * reads it, flushes leftover output, times breaks and feeds the LIN node. Both sides share the
 * single Port object, whose lock guards the line, and an eventfd wakes the thread out of poll.
 * Received values go to the LIN node while it is active and to the receive ring otherwise.
 * SerWin_Init must come before LaunchSerialThread, which starts nothing on an uninitialised port.
 */
#include "link/ser_win.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "can/ucan_layer.h"
#include "terminal/serial/lin_node.h"
#include "link/serial_line.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/core/log_call.h"

namespace {

using Clock = std::chrono::steady_clock;

struct SerWinPort {
  bool initialised = false;
  std::unique_ptr<SerialLine> line;
  std::unique_ptr<SerialLine> testLine;
  std::string testLineName;   // the port name a test line was opened under: a reopen keeps the line
  bool opened = false;
  int bitRate = 19200;
  int stopBits = 1;
  // transmit: bytes the line did not take at once wait here for the I/O thread (or the next write)
  std::vector<uint8_t> pending;
  int pendingCount = 0;
  uint8_t lastByte = 0;
  std::atomic<bool> busy{false};
  std::atomic<int> bytesWritten{0};
  // break
  std::atomic<bool> breakActive{false};
  Clock::time_point breakStart;
  // thread
  std::thread thread;
  std::atomic<bool> running{false};
  std::atomic<bool> exitFlag{false};
  int wakeFd = -1;
  std::mutex doneMutex;
  std::condition_variable doneCv;
  // Set under doneMutex as the thread ends. LaunchSerialThread(0) waits on it because std::thread
  // offers no join with a timeout.
  bool threadDone = true;
  std::condition_variable pendingCv;
  // statistics
  std::atomic<uint64_t> passes{0}, failedCalls{0}, bytesReceived{0};
  LinNode lin;
  char errorLine[256] = "";
  std::mutex lock;   // every system call on the line

  // A program that ends without SerWin_Exit still stops the thread before the port goes away.
  ~SerWinPort() {
    // Destroying a std::thread that is still joinable ends the program through std::terminate,
    // hence the join.
    if (!thread.joinable()) return;
    exitFlag = true;
    uint64_t one = 1;
    if (wakeFd >= 0) (void)!write(wakeFd, &one, sizeof one);
    thread.join();
  }
};

SerWinPort Port;
std::atomic<int> Warnings{0};

void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Warn(const char* format, ...) {
  // The counter runs on past ten, so later warnings are not logged but SerWin_WarningCount still
  // includes them.
  if (Warnings.fetch_add(1) >= 10) return;
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  LogMessage(63, "%s", text);
}

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vsnprintf(Port.errorLine, sizeof Port.errorLine, format, ap);
  va_end(ap);
}

void Wake() {
  if (Port.wakeFd < 0) return;
  // An eventfd takes eight-byte writes and stays readable until drained, so a wake sent just
  // before the thread enters poll is not lost.
  uint64_t one = 1;
  (void)!write(Port.wakeFd, &one, sizeof one);
}

// Hands pending bytes to the line; under the lock. Returns true when nothing is pending any more.
bool FlushPendingLocked() {
  if (Port.pending.empty()) return true;
  if (!Port.line || !Port.line->isOpen()) { Port.pending.clear(); return true; }
  int n = Port.line->write(Port.pending.data(), int(Port.pending.size()));
  // A negative result is a real failure and discards the rest; a line without room returns 0 and
  // the bytes stay.
  if (n < 0) { Port.failedCalls++; Port.pending.clear(); return true; }
  // With 10 bytes pending and 4 taken, the other 6 move to the front and the result is false.
  Port.pending.erase(Port.pending.begin(), Port.pending.begin() + n);
  Port.bytesWritten += n;
  if (Port.pending.empty()) { Port.pendingCv.notify_all(); return true; }
  return false;
}

const int StandardRates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600,
                             115200, 128000, 256000};

// A name without a slash is looked up under /dev/serial/by-id, one with a slash is resolved as a
// path. The result is false when nothing exists there or when it equals the name, since opening
// the same path again would only repeat the first attempt.
bool ResolveSecondName(const std::string& name, std::string* resolved) {
  std::string candidate = name.find('/') == std::string::npos ? "/dev/serial/by-id/" + name : name;
  char* real = realpath(candidate.c_str(), nullptr);
  if (!real) return false;
  *resolved = real;
  free(real);
  return *resolved != name;
}

void Dispatch(const int16_t* values, int n) {
  LinNode* node = &Port.lin;
  // A byte counts as received once it has been handled: whoever sees the count sees what the byte did.
  for (int i = 0; i < n; i++) {
    // Tested for each value, so a handler that switches the node on or off already affects the
    // next value of the same batch.
    if (node->active) {
      if (values[i] == SERIAL_BREAK) LIN_OnBreakDetected(node);
      else LIN_OnByteReceived(node, uint8_t(values[i]));
    } else if (values[i] != SERIAL_BREAK) {
      SER_PutRxByte(uint8_t(values[i]));
    }
    Port.bytesReceived++;
  }
}

// One pass reads, flushes, ends a break that is due, reports sent bytes to the LIN node and then
// waits in poll, at most 2 ms with an open line and 10 ms without. The short limits keep the LIN
// queue served even when nothing arrives.
void ThreadBody() {
  static int16_t buffer[2048];
  while (!Port.exitFlag.load()) {
    Port.passes++;
    if (!Port.initialised) break;
    int fd = -1;
    bool wantOut = false;
    {
      std::lock_guard<std::mutex> g(Port.lock);
      if (Port.line && Port.line->isOpen()) {
        fd = Port.line->pollFd();
        Port.line->markBreaks(Port.lin.active != 0);   // breaks matter only to a listening LIN node
        if (!Port.breakActive) {
          int n = Port.line->read(buffer, 2048);
          // The lock is given up around Dispatch because std::mutex is not recursive: a handler
          // calling back into a SerWin function that locks would hang. It is taken again before
          // the guard's scope ends, as the guard will unlock it.
          if (n < 0) Port.failedCalls++;
          else if (n > 0) { Port.lock.unlock(); Dispatch(buffer, n); Port.lock.lock(); }
        }
        wantOut = !FlushPendingLocked();
      }
    }
    int waitMs = 2;
    if (Port.breakActive) {
      // Fourteen bit times in microseconds: 14000000 / 19200 gives 729 at 19200 bit/s. A rate of
      // zero or less counts as 9600, which gives 1458.
      auto due = Port.breakStart + std::chrono::microseconds(14000000 / (Port.bitRate > 0 ? Port.bitRate : 9600));
      if (Clock::now() >= due) {
        {
          std::lock_guard<std::mutex> g(Port.lock);
          if (Port.line) Port.line->breakOff();
          Port.breakActive = false;
          // Nothing is read during the break, so what arrived meanwhile, such as its echo on a
          // one-wire bus, is thrown away here before the node could take it for data.
          int16_t drop[256];
          if (Port.line) while (Port.line->read(drop, 256) > 0) {}
        }
        LIN_OnBreakEnd(&Port.lin);
      } else {
        waitMs = 0;   // the break is timed by the loop, well below a millisecond late
        // Sleeping in slices of at most 200 microseconds lets each pass still look at exitFlag and
        // the pending bytes while the break lasts.
        std::this_thread::sleep_until(std::min(due, Clock::now() + std::chrono::microseconds(200)));
      }
    }
    if (Port.lin.active) {
      // Reading and zeroing in one step keeps bytes that another thread writes at this moment for
      // the next pass.
      int sent = Port.bytesWritten.exchange(0);
      for (int i = 0; i < sent; i++) LIN_OnByteSent(&Port.lin);
      // A frame that waited for the line goes out once the one before it is done.
      if (LIN_ServiceQueue(&Port.lin)) continue;
    } else {
      // Dropped while LIN is off, so that a node activated later is not told of bytes it never
      // sent.
      Port.bytesWritten = 0;
    }
    if (waitMs == 0) continue;
    // POLLOUT is requested only while bytes wait; an idle line is normally writable and would make
    // poll return at once on each pass.
    pollfd fds[2] = {{Port.wakeFd, POLLIN, 0}, {fd, short(POLLIN | (wantOut ? POLLOUT : 0)), 0}};
    int r = poll(fds, fd >= 0 ? 2 : 1, fd >= 0 ? waitMs : 10);
    // The eventfd must be read back to zero, or every later poll would return immediately.
    if (r > 0 && (fds[0].revents & POLLIN)) {
      uint64_t drained;
      (void)!read(Port.wakeFd, &drained, sizeof drained);
    }
  }
  // Holding the mutex here keeps the notification from falling between the waiter's test of
  // threadDone and its sleep.
  std::lock_guard<std::mutex> g(Port.doneMutex);
  Port.threadDone = true;
  Port.running = false;
  Port.doneCv.notify_all();
}

}  // namespace

void SerWin_Init() {
  if (Port.initialised) return;
  LIN_InitNode(&Port.lin, 1);
  UCAN_SetLinTransmitter([](void* node, const CanFrame* f) {
    return LIN_TransmitCanFrame(static_cast<LinNode*>(node), f->id & CANID_MASK, f->length, f->data,
                                f->remote || (f->flags & CANFRAME_FLAG_REMOTE));
  });
  UCAN_SetLinAttachHook([](void* node, int attached) { static_cast<LinNode*>(node)->active = attached; });
  Port.pending.clear();
  if (Port.wakeFd < 0) Port.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  Port.initialised = true;
}

void SerWin_Exit() {
  // The thread stops before the line goes away, and initialised is cleared after SerWin_Close,
  // which does nothing on an uninitialised port.
  if (Port.running) LaunchSerialThread(0);
  SerWin_Close();
  Port.initialised = false;
  std::lock_guard<std::mutex> g(Port.lock);
  Port.line.reset();
  Port.testLineName.clear();
}

void SerWin_UseLine(std::unique_ptr<SerialLine> line) { Port.testLine = std::move(line); }

int SerWin_Open(const char* name, int bitRate, int) {
  SerWin_Init();
  SerWin_Close();
  Port.errorLine[0] = 0;
  if (!name || !*name) {
    SetError("Can't open an unnamed port");
    return 0;
  }
  std::lock_guard<std::mutex> g(Port.lock);
  // A line handed to SerWin_UseLine wins and is remembered by port name. If it was opened as "A",
  // opening "A" again keeps it, while "B" replaces it with a tty. For a tty the remembered name is
  // empty, so each open makes a fresh one.
  if (Port.testLine) {
    Port.line = std::move(Port.testLine);
    Port.testLineName = name;
  } else if (!Port.line || Port.testLineName != name) {
    Port.line = MakeTtyLine();
    Port.testLineName.clear();
  }
  std::string error;
  Port.bitRate = bitRate;
  Port.stopBits = 1;
  if (!Port.line->open(name, bitRate, &error)) {
    SetError("Can't open %s, windoze says \"%s\".", name, error.c_str());
    std::string resolved;
    // When this second attempt fails too, the error line keeps the reason of the first.
    if (!ResolveSecondName(name, &resolved) || !Port.line->open(resolved, bitRate, &error)) {
      Port.opened = false;
      return 0;
    }
    Port.errorLine[0] = 0;
  }
  Port.opened = true;
  Port.breakActive = false;
  Port.bytesWritten = 0;
  return 1;
}

void SerWin_Close() {
  if (!Port.initialised) return;
  std::lock_guard<std::mutex> g(Port.lock);
  // Only the device is closed; the line object stays for a reopen under the same test name.
  if (Port.line) Port.line->close();
  Port.pending.clear();
  Port.pendingCv.notify_all();
  Port.opened = false;
}

int SerWin_IsOpen() { return Port.opened ? 1 : 0; }

int SerWin_SetBaudrate(int bitRate) {
  std::lock_guard<std::mutex> g(Port.lock);
  if (!Port.opened || !Port.line) return 0;
  std::string error;
  if (!Port.line->setBitRate(bitRate, &error)) {
    SetError("SetCommState failed again");
    return 0;
  }
  // Both rates follow only after the line accepted the change, so a failure leaves break timing
  // and the node at the old rate.
  Port.bitRate = bitRate;
  Port.lin.bitRate = bitRate;
  return 1;
}

int SerWin_GetBaudrate() {
  if (!Port.opened) return -1;
  int rate = Port.bitRate;
  if (rate == 56000) return 57600;
  for (int r : StandardRates)
    if (r == rate) return r;
  return rate;
}

// Returns length even when the line took only part of the data: with 6 of 10 bytes taken, 4 go to
// pending and the result is 10. Older pending bytes go out first or are dropped after the timeout,
// which keeps the order. A result of -1 means closed, busy or failed.
int SerWin_Transmit(const uint8_t* data, int length, int) {
  if (!Port.initialised || !Port.opened) return -1;
  // The exchange tests and claims the flag in one step; every return below has to release it.
  if (Port.busy.exchange(true)) {
    Warn("Multithreading issue in SerWin_Transmit() !");
    return -1;
  }
  int result;
  {
    std::unique_lock<std::mutex> g(Port.lock);
    if (!Port.pending.empty()) {
      // The previous write still waits for room: push it on ourselves for up to 500 ms.
      auto until = Clock::now() + std::chrono::milliseconds(500);
      while (!FlushPendingLocked() && Clock::now() < until) {
        int fd = Port.line->pollFd();
        // Unlocked while waiting, so the I/O thread can work on the line; FlushPendingLocked then
        // checks again that it is still open.
        g.unlock();
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 5);
        g.lock();
      }
      if (!Port.pending.empty()) {
        Warn("Timeout in SerWin_Transmit() !");
        Warn("SerWin_Transmit() : %d byte(s) still pending !", int(Port.pending.size()));
        Port.pending.clear();
      }
    }
    if (!Port.line || !Port.line->isOpen()) {
      Port.busy = false;
      return -1;
    }
    int n = length > 0 ? Port.line->write(data, length) : 0;
    if (n < 0) {
      SetError("Cannot write to serial port (%s)", strerror(errno));
      Port.failedCalls++;
      result = -1;
    } else {
      // Counts only what the line took; FlushPendingLocked adds the remainder as it goes out.
      Port.bytesWritten += n;
      if (n < length) Port.pending.assign(data + n, data + length);
      if (length > 0) Port.lastByte = data[length - 1];
      result = length;
    }
  }
  if (!Port.pending.empty()) Wake();
  Port.busy = false;
  return result;
}

// Done means that both the pending bytes here and the line's own output queue are empty. A closed
// port counts as done.
int SerWin_TxDone() {
  std::lock_guard<std::mutex> g(Port.lock);
  if (!Port.opened || !Port.line) return 1;
  if (!FlushPendingLocked()) return 0;
  return Port.line->outputQueued() == 0 ? 1 : 0;
}

void SerWin_DiscardInput() {
  std::lock_guard<std::mutex> g(Port.lock);
  if (!Port.opened || !Port.line) return;
  int16_t drop[256];
  Port.line->read(drop, 256);
}

LinNode* SerWin_GetLinNode(int port) { return port == 1 ? &Port.lin : nullptr; }

int SerWin_StartBreak(int port) {
  if (port != 1) return 0;
  // Set before breaks are marked: ThreadBody derives the marking from this flag on each pass and
  // would otherwise switch it off again.
  Port.lin.active = 1;
  std::lock_guard<std::mutex> g(Port.lock);
  if (!Port.opened || !Port.line) return 0;
  Port.line->markBreaks(true);
  int16_t drop[256];
  Port.line->read(drop, 256);
  // The break is timed from the moment the line holds it, never from before: a start stamped
  // earlier would end the break short by however long setting it took.
  Port.line->breakOn();
  Port.breakStart = Clock::now();
  Port.breakActive = true;
  Wake();
  return 1;
}

// The first byte of a frame switches to two stop bits, which stay until SerWin_EndLinFrame. At
// 19200 bit/s a byte then takes 11 bits, about 573 microseconds instead of 521.
int SerWin_SendLinByte(int port, uint8_t value) {
  if (port != 1 || !Port.opened) return 0;
  {
    std::lock_guard<std::mutex> g(Port.lock);
    if (Port.stopBits == 1 && Port.line) {
      Port.line->setStopBits(2);
      Port.stopBits = 2;
    }
  }
  int n = SerWin_Transmit(&value, 1, 0);
  Wake();
  return n == 1 ? 1 : 0;
}

void SerWin_EndLinFrame(int port) {
  if (port != 1) return;
  std::lock_guard<std::mutex> g(Port.lock);
  if (Port.line && Port.opened) Port.line->setStopBits(1);
  Port.stopBits = 1;
}

int LaunchSerialThread(int start) {
  if (start) {
    if (!Port.initialised || Port.running) return 1;
    Port.exitFlag = false;
    {
      // Cleared before the thread exists; done afterwards, it could overwrite the true of a thread
      // that ended quickly.
      std::lock_guard<std::mutex> g(Port.doneMutex);
      Port.threadDone = false;
    }
    Port.running = true;
    Port.thread = std::thread(ThreadBody);
    return 1;
  }
  if (!Port.thread.joinable()) return 1;
  Port.exitFlag = true;
  Wake();
  std::unique_lock<std::mutex> g(Port.doneMutex);
  if (Port.doneCv.wait_for(g, std::chrono::seconds(1), [] { return Port.threadDone; })) {
    g.unlock();
    Port.thread.join();
    return 1;
  }
  g.unlock();
  // A thread that hangs is reported and left alone: killing it could leave the port's lock held.
  LogMessage(127, "Serial IO Simulator: Dangerous termination of SERIAL thread ! (simulated firmware has possibly crashed)");
  Port.thread.detach();
  Port.running = false;
  return 0;
}

int SerialThreadRunning() { return Port.running ? 1 : 0; }

std::string SerWin_SysErrorText(int code) {
  std::string text = strerror(code);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  if (text.size() > 80) text.resize(80);
  return text;
}

const char* SerWin_ErrorLine() { return Port.errorLine; }

SerWinStats SerWin_Stats() { return {Port.passes.load(), Port.failedCalls.load(), Port.bytesReceived.load()}; }
int SerWin_WarningCount() { return Warnings.load(); }
void SerWin_ResetWarningsForTest() { Warnings = 0; }
