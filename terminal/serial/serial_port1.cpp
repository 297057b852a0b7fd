/*
 * Offers the serial port as a set of SER_ calls over one shared state, Ser. Received bytes enter a
 * ring through SER_PutRxByte and leave through SER_GetRxChar; the ring is built for one filling
 * and one emptying thread, each moving only its own index. Sending keeps no buffer here and passes
 * straight to SerWin_Transmit. Errors gather as bits in errorFlags until they are cleared or
 * SER_Init runs again.
 */
#include "terminal/serial/serial_port1.h"

#include <atomic>
#include <cstring>
#include <string>

#include "terminal/host/pc_serial.h"
#include "terminal/core/log_call.h"
#include "terminal/system/serial_port.h"

namespace {

constexpr int RING = 2048;

struct SerPortState {
  int mode = 0;
  // Bit 1: the ring was full and a byte was lost; bit 3: SER_SendChar gave up waiting; bit 5: the
  // port did not open.
  std::atomic<int> errorFlags{0};
  char errorText[256] = "";
  uint8_t ring[RING];
  std::atomic<uint16_t> head{0}, tail{0};
  std::atomic<bool> txBusy{false};
  std::atomic<uint32_t> received{0}, sent{0};
  int bitRate = 19200;
  int reopening = 0;
  int lastChar = -1;
  std::string name;
  SerRxHook hook = nullptr;
};

SerPortState Ser;
int record;

}  // namespace

void SER_SetPortName(const char* name) { Ser.name = name ? name : ""; }
const char* SER_PortName() { return Ser.name.c_str(); }
int SER_ErrorFlags() { return Ser.errorFlags.load(); }
const char* SER_ErrorText() { return Ser.errorText; }
int SER_ReopenMark() { return Ser.reopening; }
uint32_t SER_BytesReceived() { return Ser.received.load(); }
uint32_t SER_BytesSent() { return Ser.sent.load(); }
void SER_SetRxHook(SerRxHook hook) { Ser.hook = hook; }

int SER_Init(int, int bitRate, int mode) {
  Ser.mode = mode;
  Ser.errorText[0] = 0;
  Ser.reopening = 1;
  Ser.head = 0;
  Ser.tail = 0;
  Ser.errorFlags = 0;
  Ser.lastChar = -1;
  SerWin_Init();
  LaunchSerialThread(0);
  int ok = 1;
  // An empty name is no error: nothing is opened and the call still returns 1.
  if (!Ser.name.empty()) {
    if (!SerWin_Open(Ser.name.c_str(), bitRate, mode)) {
      Ser.errorFlags |= 1 << 5;
      snprintf(Ser.errorText, sizeof Ser.errorText, "%s", SerWin_ErrorLine());
      LogSimMessage(2, "%s", Ser.errorText);
      ok = 0;
    } else {
      LaunchSerialThread(1);
    }
  }
  Ser.txBusy = false;
  Ser.reopening = 0;
  // Without a port name there is nothing to set: no log line for a port nobody asked for.
  if (!Ser.name.empty()) SER_SetBaudrate(bitRate);
  else Ser.bitRate = bitRate;
  return ok;
}

void SER_ClearErrorFlags() { Ser.errorFlags = 0; }
void* SER_GetPortRecord(int port) { return port == 1 ? &record : nullptr; }

int SER_SetBaudrate(int bitRate) {
  int ok = SerWin_SetBaudrate(bitRate);
  if (!ok) LogSimMessage(2, "Cannot set serial baudrate (%ld).", long(bitRate));
  // The rate in use may differ from the one asked for, so the reported one is kept, and the
  // request only when none is reported.
  int inUse = SerWin_GetBaudrate();
  Ser.bitRate = inUse > 0 ? inUse : bitRate;
  return ok;
}

int SER_GetBaudrate() { return Ser.bitRate; }

int SER_IsStandardBaudrate(int rate) {
  switch (rate) {
    case 1200: case 2400: case 4800: case 9600: case 19200: case 38400: case 115200: return 1;
    default: return 0;
  }
}

int SER_SendChar(uint8_t value) {
  for (int polls = 0; Ser.txBusy.load(); polls++) {
    if (polls >= 1000000) {
      Ser.errorFlags |= 1 << 3;
      return 0;
    }
  }
  Ser.sent++;
  Ser.txBusy = false;
  return SerWin_Transmit(&value, 1, 0);
}

int SER_SendString(int, const char* text, int length) {
  if (!text) return 1;
  if (length < 0) length = int(strlen(text));
  if (length == 0) return 1;
  Ser.txBusy = true;
  int n = SerWin_Transmit(reinterpret_cast<const uint8_t*>(text), length, 0);
  Ser.txBusy = false;
  if (n > 0) Ser.sent += uint32_t(n);
  return n == length ? 1 : 0;
}

int SER_GetTxFree() { return 2047; }
int SER_TxIdle() { return SerWin_TxDone(); }

int SER_GetRxChar(uint8_t* out) {
  uint16_t tail = Ser.tail.load(std::memory_order_relaxed);
  if (tail == Ser.head.load(std::memory_order_acquire)) return 0;
  uint8_t c = Ser.ring[tail];
  if (Ser.mode == 1 || Ser.mode == 2) c &= 0x7F;
  // The hook gets the byte after the cut to 7 bits, in modes 1 and 2 for example 0xC1 as 0x41, and
  // before the slot is given back.
  if (Ser.hook) Ser.hook(c);
  Ser.lastChar = c;
  Ser.tail.store(uint16_t((tail + 1) % RING), std::memory_order_release);
  if (out) *out = c;
  return 1;
}

void SER_PutRxByte(uint8_t value) {
  Ser.received++;
  uint16_t head = Ser.head.load(std::memory_order_relaxed);
  uint16_t next = uint16_t((head + 1) % RING);
  // One slot stays empty to tell full from empty, so 2047 bytes fit. A byte that finds no room is
  // still counted in received.
  if (next == Ser.tail.load(std::memory_order_acquire)) {
    Ser.errorFlags |= 1 << 1;
    return;
  }
  Ser.ring[head] = value;
  // Stored last with release, paired with the acquire in SER_GetRxChar, so the reader cannot see
  // the new index before the byte.
  Ser.head.store(next, std::memory_order_release);
}

// Bytes go straight to the PC's port and the port's reader thread fills the ring: no service or poll to run.
void SER_Service() {}
// The reader thread also takes the place of polling the port.
void SER_Poll() {}
void SerCmd_Init() { SER_ClearCommandLine(); }

int SimSerial_InjectRx(const uint8_t* data, int n) {
  int stored = 0;
  for (; data && stored < n; ++stored) {
    uint16_t head = Ser.head.load(std::memory_order_relaxed);
    // Room is checked before the call so that a full ring ends the injection without raising the
    // overrun flag; the result tells how many bytes went in.
    if (uint16_t((head + 1) % RING) == Ser.tail.load(std::memory_order_acquire)) break;
    SER_PutRxByte(data[stored]);
  }
  return stored;
}
