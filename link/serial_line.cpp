/*
 * Supplies two serial lines: a termios tty in raw, non-blocking mode, and an in-memory line whose
 * paired ends deliver to each other and log each byte and break with its time. Both hand received
 * data out as 16-bit values, so that a break can be told from a byte. That happens only while
 * break marking is on; otherwise a break reads as a zero byte.
 */
#include "link/serial_line.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

int64_t SteadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch()).count();
}

speed_t SpeedOf(int rate) {
  switch (rate) {
    case 110: return B110;       case 300: return B300;       case 600: return B600;
    case 1200: return B1200;     case 2400: return B2400;     case 4800: return B4800;
    case 9600: return B9600;     case 19200: return B19200;   case 38400: return B38400;
    case 57600: return B57600;   case 115200: return B115200; case 230400: return B230400;
    case 460800: return B460800; case 921600: return B921600;
    // Not reached through NearestSpeed, whose rates all have a case above.
    default: return 0;
  }
}

// The nearest rate termios knows, for the odd rates of the settings (14400, 56000, 128000, 256000).
speed_t NearestSpeed(int rate) {
  static const int rates[] = {110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200,
                              230400, 460800, 921600};
  int best = 9600;
  long bestDiff = LONG_MAX;
  for (int r : rates) {
    long d = labs(long(r) - rate);
    // The strict comparison keeps the lower rate on a tie: 14400 is 4800 away from both 9600 and
    // 19200 and becomes 9600. 128000 becomes 115200.
    if (d < bestDiff) { bestDiff = d; best = r; }
  }
  return SpeedOf(best);
}

class TtyLine : public SerialLine {
public:
  ~TtyLine() override { close(); }
  bool open(const std::string& device, int bitRate, std::string* error) override {
    close();
    // O_NONBLOCK also keeps the open from waiting for a carrier, and O_NOCTTY keeps the port from
    // becoming the process's controlling terminal.
    fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) { *error = strerror(errno); return false; }
    if (!isatty(fd)) { *error = strerror(ENOTTY); close(); return false; }
    // Until it is closed, further opens by unprivileged processes fail with EBUSY.
    if (ioctl(fd, TIOCEXCL) != 0) { *error = strerror(errno); close(); return false; }
    termios t{};
    if (tcgetattr(fd, &t) != 0) { *error = strerror(errno); close(); return false; }
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD | CS8;
    t.c_cflag &= ~(CRTSCTS | CSTOPB | PARENB);
    t.c_iflag &= ~(IXON | IXOFF | IXANY | IGNBRK | BRKINT | PARMRK | INPCK);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t s = NearestSpeed(bitRate);
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    if (tcsetattr(fd, TCSANOW, &t) != 0) { *error = strerror(errno); close(); return false; }
    // What the line held before the port was opened was sent to nobody (to an earlier owner that
    // went away): it is not read as the start of what comes now.
    tcflush(fd, TCIFLUSH);
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &bits);   // ptys refuse modem lines; a real port raises them
    pendingFf = 0;
    return true;
  }
  void close() override {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool isOpen() const override { return fd >= 0; }
  bool setBitRate(int bitRate, std::string* error) override {
    termios t{};
    if (tcgetattr(fd, &t) != 0) { *error = strerror(errno); return false; }
    speed_t s = NearestSpeed(bitRate);
    cfsetispeed(&t, s);
    cfsetospeed(&t, s);
    if (tcsetattr(fd, TCSANOW, &t) != 0) { *error = strerror(errno); return false; }
    return true;
  }
  bool setStopBits(int stopBits) override {
    termios t{};
    if (tcgetattr(fd, &t) != 0) return false;
    if (stopBits == 2) t.c_cflag |= CSTOPB; else t.c_cflag &= ~CSTOPB;
    // TCSADRAIN waits until queued output has gone out, so bytes already written keep their old
    // stop bits. The call can therefore block for as long as that takes.
    return tcsetattr(fd, TCSADRAIN, &t) == 0;
  }
  int write(const uint8_t* data, int length) override {
    ssize_t n = ::write(fd, data, size_t(length));
    // A full output buffer is reported as 0 bytes taken, which lets the caller keep the data and
    // retry.
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    return int(n);
  }
  int read(int16_t* out, int capacity) override {
    uint8_t raw[2048];
    int want = capacity < int(sizeof raw) ? capacity : int(sizeof raw);
    ssize_t n = ::read(fd, raw, size_t(want));
    if (n < 0) return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    int produced = 0;
    // pendingFf lives across calls because a marked sequence can be split between reads: 0xFF at
    // the end of one read sets 1, 0x00 at the start of the next sets 2, and another 0x00 yields
    // SERIAL_BREAK.
    for (ssize_t i = 0; i < n && produced < capacity; i++) {
      int b = raw[i];
      if (!marking) { out[produced++] = int16_t(b); continue; }
      // PARMRK: 0xFF 0xFF is a data 0xFF, 0xFF 0x00 0x00 a break (0xFF 0x00 x a framing error on x).
      if (pendingFf == 0) {
        if (b == 0xFF) pendingFf = 1; else out[produced++] = int16_t(b);
      } else if (pendingFf == 1) {
        if (b == 0xFF) { out[produced++] = 0xFF; pendingFf = 0; }
        else pendingFf = 2;
      } else {
        // A nonzero byte that came with a framing error is passed on as ordinary data.
        out[produced++] = int16_t(b == 0 ? SERIAL_BREAK : b);
        pendingFf = 0;
      }
    }
    return produced;
  }
  int outputQueued() override {
    int queued = 0;
    if (ioctl(fd, TIOCOUTQ, &queued) != 0) return 0;
    return queued;
  }
  bool breakOn() override { return ioctl(fd, TIOCSBRK) == 0; }
  bool breakOff() override { return ioctl(fd, TIOCCBRK) == 0; }
  int pollFd() const override { return fd; }
  void markBreaks(bool on) override {
    // The I/O thread asks on every pass, so an unchanged setting returns before any system call.
    if (on == marking || fd < 0) return;
    termios t{};
    if (tcgetattr(fd, &t) != 0) return;
    if (on) t.c_iflag |= PARMRK; else t.c_iflag &= ~PARMRK;
    // A half-read sequence means nothing under the other setting, so the decoder starts afresh.
    if (tcsetattr(fd, TCSANOW, &t) == 0) { marking = on; pendingFf = 0; }
  }

private:
  int fd = -1;
  bool marking = false;
  int pendingFf = 0;
};

}  // namespace

std::unique_ptr<SerialLine> MakeTtyLine() { return std::make_unique<TtyLine>(); }

MemoryLine::MemoryLine() { eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

MemoryLine::~MemoryLine() {
  // Peers do not own each other; clearing the link keeps the surviving end from delivering into
  // freed memory.
  if (peer) peer->peer = nullptr;
  if (eventFd >= 0) ::close(eventFd);
}

std::pair<std::unique_ptr<MemoryLine>, std::unique_ptr<MemoryLine>> MemoryLine::MakePair() {
  std::unique_ptr<MemoryLine> a(new MemoryLine), b(new MemoryLine);
  // The raw pointers stay valid when the pair is returned, since moving a unique_ptr does not move
  // its object.
  a->peer = b.get();
  b->peer = a.get();
  return {std::move(a), std::move(b)};
}

bool MemoryLine::open(const std::string& device, int rate, std::string* error) {
  if (device.empty()) { *error = strerror(ENOENT); return false; }
  bitRate = rate;
  stopBits = 1;
  opened = true;
  return true;
}

void MemoryLine::deliver(int value) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    incoming.push_back(int16_t(value));
  }
  uint64_t one = 1;
  (void)!::write(eventFd, &one, sizeof one);
}

int MemoryLine::write(const uint8_t* data, int length) {
  for (int i = 0; i < length; i++) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      log.push_back({WireEvent::Byte, data[i], stopBits, SteadyNs()});
    }
    // Called after this end's mutex is released, so two ends writing to each other never hold both
    // mutexes and cannot deadlock.
    if (peer) peer->deliver(data[i]);
  }
  return length;
}

int MemoryLine::read(int16_t* out, int capacity) {
  // Drained before the queue is read: a value delivered in between signals again, so no wakeup is
  // lost.
  uint64_t drained;
  (void)!::read(eventFd, &drained, sizeof drained);
  std::lock_guard<std::mutex> lock(mutex);
  int n = 0;
  while (n < capacity && !incoming.empty()) {
    int16_t v = incoming.front();
    incoming.pop_front();
    out[n++] = v == SERIAL_BREAK && !breaksMarked ? 0 : v;   // an unmarked break reads as a zero byte
  }
  // Values left over need a new signal, as the old one is drained. With 300 queued and room for
  // 256, the other 44 would otherwise wait until the next delivery.
  if (!incoming.empty()) {
    uint64_t one = 1;
    (void)!::write(eventFd, &one, sizeof one);
  }
  return n;
}

bool MemoryLine::breakOn() {
  std::lock_guard<std::mutex> lock(mutex);
  log.push_back({WireEvent::BreakStart, 0, stopBits, SteadyNs()});
  return true;
}

bool MemoryLine::breakOff() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back({WireEvent::BreakEnd, 0, stopBits, SteadyNs()});
  }
  // The peer learns of a break only when it ends, as one value however long it lasted.
  if (peer) peer->deliver(SERIAL_BREAK);
  return true;
}

void MemoryLine::peerSends(const std::vector<int>& values) {
  for (int v : values) deliver(v);
}

std::vector<WireEvent> MemoryLine::sentLog() {
  std::lock_guard<std::mutex> lock(mutex);
  return log;
}
