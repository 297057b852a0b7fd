// serial_line.h — the wire under the PC serial port driver: a real tty, or an in-memory pair for
// tests (ptys carry neither breaks nor stop-bit changes, so LIN timing is checked on the pair).
// Rules a caller must know:
// - Received data comes back as values 0..255, or SERIAL_BREAK for a break seen on the line.
// - pollFd() becomes readable when data waits; the driver's I/O thread polls it beside its wake-up.
// - Every method is called under the driver's lock; implementations need no lock of their own
//   except where the two ends of the in-memory pair touch each other.
#pragma once
#include <cstdint>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

constexpr int SERIAL_BREAK = -2;

class SerialLine {
public:
  virtual ~SerialLine() = default;
  virtual bool open(const std::string& device, int bitRate, std::string* error) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual bool setBitRate(int bitRate, std::string* error) = 0;
  virtual bool setStopBits(int stopBits) = 0;
  virtual int  write(const uint8_t* data, int length) = 0;   // accepted now, -1 error (errno)
  virtual int  read(int16_t* out, int capacity) = 0;         // values or SERIAL_BREAK; -1 error
  virtual int  outputQueued() = 0;                           // bytes not yet on the wire
  virtual bool breakOn() = 0;
  virtual bool breakOff() = 0;
  virtual int  pollFd() const = 0;
  virtual void markBreaks(bool on) = 0;                      // report breaks while a LIN node listens
};

// A tty device: O_RDWR|O_NOCTTY|O_NONBLOCK, raw 8N1, no flow control, CLOCAL, exclusive.
std::unique_ptr<SerialLine> MakeTtyLine();

// One event on the in-memory wire, as the far end saw it.
struct WireEvent {
  enum Kind { Byte, BreakStart, BreakEnd } kind;
  int value;          // the byte
  int stopBits;       // stop bits the byte went out with
  int64_t atNs;       // steady clock
};

// Two connected ends. What one end writes becomes readable at the other; every event is also kept
// in the sending end's wire log for tests.
class MemoryLine : public SerialLine {
public:
  static std::pair<std::unique_ptr<MemoryLine>, std::unique_ptr<MemoryLine>> MakePair();
  ~MemoryLine() override;
  bool open(const std::string& device, int bitRate, std::string* error) override;
  void close() override { opened = false; }
  bool isOpen() const override { return opened; }
  bool setBitRate(int rate, std::string*) override { bitRate = rate; return true; }
  bool setStopBits(int n) override { stopBits = n; return true; }
  int  write(const uint8_t* data, int length) override;
  int  read(int16_t* out, int capacity) override;
  int  outputQueued() override { return 0; }   // what is written is at the other end at once
  bool breakOn() override;
  bool breakOff() override;
  int  pollFd() const override { return eventFd; }
  void markBreaks(bool on) override { breaksMarked = on; }

  // Test side: inject bytes or a break as if the peer sent them; read the log of what this end sent.
  void peerSends(const std::vector<int>& values);
  std::vector<WireEvent> sentLog();
  int stopBitsNow() const { return stopBits; }

private:
  MemoryLine();
  void deliver(int value);
  bool opened = false;
  bool breaksMarked = false;
  int bitRate = 0;
  std::atomic<int> stopBits{1};   // set on the serial thread, looked at by the test
  int eventFd = -1;
  std::mutex mutex;
  std::deque<int16_t> incoming;
  std::vector<WireEvent> log;
  MemoryLine* peer = nullptr;
};
