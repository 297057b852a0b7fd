#include "terminal/core/trace_history.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "terminal/can/can_frame.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"

namespace {
TraceHist_Entry ring[TRACEHIST_SIZE];
int writePos;                        // slot the next entry takes
int count;                           // 0..256
int32_t excluded[TRACEHIST_EXCLUDED] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
// What is traced: read without the lock by any thread that traces (CAN-via-UDP traffic among them).
std::atomic<uint32_t> filter{0};
std::atomic<int> stopWhenFull{0};
std::mutex lock;                     // the one log lock: every slot is taken under it
std::atomic<bool> open{false};
std::atomic<uint32_t> entriesDropped{0};
// How long a frame, datagram or trace text waits for the log: far longer than anyone holds it (one
// entry's copy), short enough that a stuck holder cannot stall a receive path for long.
constexpr auto kWriterWait = std::chrono::milliseconds(20);
// A log line may be the only word of why something failed (a transfer given up, a peer refused): it
// waits out a holder that the scheduler took off the processor in the middle of its copy, which on
// a loaded machine takes longer than a frame's wait.
constexpr auto kLineWait = std::chrono::milliseconds(500);

uint32_t NormaliseExcludedId(uint32_t id) {
  return (id & CANID_MASK) >= 2048 ? (id | CANID_EXTENDED) : id;
}

// A CAN frame, a datagram, a trace text or a log line waits a bounded moment for the log, so that
// the log shows all of them while it is on. The wait asks again
// and again rather than blocking with a time limit: a holder keeps the lock for one entry's copy,
// and only plain lock calls are seen by the thread checker.
bool TakeLockWithinWait(std::chrono::milliseconds wait = kWriterWait) {
  if (lock.try_lock()) return true;
  const auto until = std::chrono::steady_clock::now() + wait;
  for (int tries = 0;; ++tries) {
    if (tries < 16) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::microseconds(50));
    if (lock.try_lock()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

struct WaitingGuard {
  bool held = TakeLockWithinWait();
  ~WaitingGuard() {
    if (held) lock.unlock();
  }
};
}  // namespace

bool TraceHist_TryLockForText() {
  if (!open.load(std::memory_order_acquire)) return false;
  return lock.try_lock();
}

bool TraceHist_LockForLine() {
  if (!open.load(std::memory_order_acquire)) return false;
  if (TakeLockWithinWait(kLineWait)) return true;
  entriesDropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}
void TraceHist_Unlock() { lock.unlock(); }
void TraceHist_SetOpen(bool on) { open.store(on, std::memory_order_release); }
bool TraceHist_IsOpen() { return open.load(std::memory_order_acquire); }

void TraceHist_Init() {
  std::lock_guard<std::mutex> g(lock);
  filter = 0;
  for (auto& x : excluded) x = -1;
}

void TraceHist_Clear() {
  std::lock_guard<std::mutex> g(lock);
  count = 0;
  writePos = 0;
}

TraceHist_Entry* TraceHist_NewEntryLocked() {
  if (writePos < 0 || writePos > 255) writePos = 0;
  if (stopWhenFull && count + 1 > 235) filter = 0;
  TraceHist_Entry* e = &ring[writePos];
  writePos = (writePos + 1) & 255;
  if (count < TRACEHIST_SIZE) ++count;
  TIM_UpdateTicks();
  e->timeStamp = TIM_GetTicksLow();
  e->sourceId = 0;
  e->msgType = 0;
  return e;
}

void TraceHist_AddText(uint32_t kind, const char* text) {
  WaitingGuard g;
  if (!g.held) {
    entriesDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  TraceHist_Entry* e = TraceHist_NewEntryLocked();
  e->type = kind;
  std::memset(e->payload, 0, sizeof e->payload);
  // At most 255 characters; the zeroed payload keeps the terminator behind them.
  if (text) std::memcpy(e->payload, text, strnlen(text, 255));
}

void TraceHist_Printf(uint32_t kind, const char* format, ...) {
  char text[512];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  text[255] = 0;
  TraceHist_AddText(kind, text);
}

namespace {
void StoreFrameLocked(const CanFrame& frame);

// Frames of this thread that found the log busy even after the wait; they go in, in their order,
// before this thread's next frame, or when the thread ends, so that a burst's last frames are not
// lost with it.
struct StagedFrames {
  CanFrame frames[64];
  int count = 0;
  ~StagedFrames() {
    if (count == 0) return;
    std::lock_guard<std::mutex> g(lock);
    for (int i = 0; i < count; ++i) StoreFrameLocked(frames[i]);
    count = 0;
  }
};
thread_local StagedFrames staged;

void StoreFrameLocked(const CanFrame& frame) {
  int bus = CanId_Bus(frame.id);
  bool sent = frame.flags & CANFRAME_FLAG_SENT;
  bool pass = sent ? ((bus == 0 && (filter & TRACE_CAN1_TX)) || (bus == 1 && (filter & TRACE_CAN2_TX)) ||
                      (bus >= 2 && (filter & TRACE_CVUDP_TRAFFIC)))
                   : ((bus == 0 && (filter & TRACE_CAN1_RX)) || (bus == 1 && (filter & TRACE_CAN2_RX)));
  // The run mode changes on the GUI thread (SetRunMode stores it atomically) while frames come
  // from any thread that sends or receives them: read atomically too.
  if (!pass || std::atomic_ref<uint8_t>(RunMode).load(std::memory_order_relaxed) == 3) return;
  for (int32_t x : excluded) {
    if (x == -1) break;
    if (uint32_t(x) == frame.id) return;
  }
  TraceHist_Entry* e = TraceHist_NewEntryLocked();
  e->type = TRACE_KIND_CANFRAME;
  e->msgType = sent ? MSGTYPE_TX : MSGTYPE_RX;
  CanFrame copy = frame;
  if (sent) copy.timeStamp = e->timeStamp;
  else e->timeStamp = frame.timeStamp;
  std::memset(e->payload, 0, sizeof e->payload);
  std::memcpy(e->payload, &copy, sizeof copy);
}
}  // namespace

void TraceHist_AddCanFrame(const CanFrame& frame) {
  if (LogSwitches.paused) return;
  WaitingGuard g;
  if (!g.held) {
    if (staged.count < int(sizeof staged.frames / sizeof staged.frames[0])) staged.frames[staged.count++] = frame;
    else entriesDropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  for (int i = 0; i < staged.count; ++i) StoreFrameLocked(staged.frames[i]);
  staged.count = 0;
  StoreFrameLocked(frame);
}

int TraceHist_AddDatagram(uint32_t flags, const void* data, int length) {
  WaitingGuard g;
  if (!g.held) {
    entriesDropped.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  TraceHist_Entry* e = TraceHist_NewEntryLocked();
  e->type = flags | TRACE_KIND_DATAGRAM;
  int32_t len = length;
  std::memcpy(e->payload, &len, 4);
  int n = 0;
  if (length > 0 && data) {
    n = length < 60 ? length : 60;
    std::memcpy(e->payload + 4, data, n);
  }
  return n;
}

void TraceHist_ExcludeCanId(uint32_t id) {
  std::lock_guard<std::mutex> g(lock);
  int32_t v = int32_t(NormaliseExcludedId(id));
  for (int32_t x : excluded)
    if (x == v) return;
  for (auto& x : excluded)
    if (x == -1) {
      x = v;
      return;
    }
  std::memmove(excluded, excluded + 1, sizeof(excluded[0]) * (TRACEHIST_EXCLUDED - 1));
  excluded[TRACEHIST_EXCLUDED - 1] = v;
}

void TraceHist_IncludeCanId(uint32_t id) {
  std::lock_guard<std::mutex> g(lock);
  int32_t v = int32_t(NormaliseExcludedId(id));
  for (int i = 0; i < TRACEHIST_EXCLUDED; ++i)
    if (excluded[i] == v) {
      std::memmove(excluded + i, excluded + i + 1, sizeof(excluded[0]) * (TRACEHIST_EXCLUDED - 1 - i));
      excluded[TRACEHIST_EXCLUDED - 1] = -1;
      return;
    }
}

int TraceHist_GetFirstIndex() {
  std::lock_guard<std::mutex> g(lock);
  int i = count > 236 ? writePos - count + 20 : writePos - count;
  return i < 0 ? i + 256 : i;
}

int TraceHist_GetEndIndex() {
  std::lock_guard<std::mutex> g(lock);
  if (count > 236) return writePos;
  return count <= 0 ? 0 : count;
}

int TraceHist_ReadEntry(int index, TraceHist_Entry* out) {
  std::lock_guard<std::mutex> g(lock);
  if (index < 0 || index >= count || index >= TRACEHIST_SIZE) return 0;
  *out = ring[index];
  return 1;
}

namespace {
// Appends to a bounded line; every writer below goes through it, so the line never overruns.
struct LineBuf {
  char* buf;
  int size;
  int n = 0;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (n >= size - 1) return;
    va_list ap;
    va_start(ap, fmt);
    int w = vsnprintf(buf + n, size - n, fmt, ap);
    va_end(ap);
    if (w > 0) n = n + w < size - 1 ? n + w : size - 1;
  }
  int left() const { return size - 1 - n; }
};

// " %02X" (or " xx" for a remote frame) per data byte while the line holds them all; a line too
// short for the rest ends with " .." after the bytes it holds, so that a reader never takes a cut
// line for the whole frame (the length before the bytes says how many there are).
void FormatDataBytes(LineBuf& l, const CanFrame& f, int count) {
  for (int i = 0; i < count; ++i) {
    const bool last = i == count - 1;
    if (l.left() < (last ? 3 : 6)) {
      l.add(" ..");
      return;
    }
    if (f.remote) l.add(" xx");
    else l.add(" %02X", f.data[i]);
  }
}

void FormatFrame(LineBuf& l, const TraceHist_Entry& e) {
  CanFrame f;
  std::memcpy(&f, e.payload, sizeof f);
  int bus = 1 + int((f.id >> 30) & 1) + 2 * int((f.id >> 31) & 1);
  if (f.id & CANID_EXTENDED) l.add(" %d %08X", bus, unsigned(f.id & CANID_MASK));
  else l.add(" %d %03X", bus, unsigned(f.id & CANID_MASK));
  while (l.n < 20 && l.left() > 0) l.add(" ");
  l.add("%s", (f.flags & CANFRAME_FLAG_SENT) ? "Tx" : "Rx");
  const int length = f.length <= 64 ? f.length : 64;
  if (!f.remote && f.length == 9) {   // no data frame has 9 bytes: the adapters' error frames
    l.add("   ERROR FRAME");
    return;
  }
  if (!(f.flags & CANFRAME_FLAG_FD) && f.length <= 8) {
    // A classic frame: one digit of length, up to 8 bytes.
    l.add(f.remote ? " r %X" : " d %X", unsigned(f.length));
    FormatDataBytes(l, f, f.length);
    return;
  }
  // A CAN FD frame (or one longer than a classic frame can be) is marked "f" as in the CAN message's
  // trace line and shows its whole length in decimal and every byte of it.
  l.add(" %s %d", f.remote ? "r" : (f.flags & CANFRAME_FLAG_FD) ? "f" : "d", length);
  FormatDataBytes(l, f, length);
}

void FormatDatagram(LineBuf& l, const TraceHist_Entry& e) {
  int32_t len;
  std::memcpy(&len, e.payload, 4);
  l.add(" %s dgram L=%03d", (e.type & TRACE_DGRAM_SENT) ? "TX" : "RX", int(len));
  const uint8_t* p = e.payload + 4;
  int n = len < 0 ? 0 : (len < 60 ? len : 60);
  if ((e.type & TRACE_DGRAM_CVUDP) && len > 3) {
    static const char* const names[] = {nullptr, nullptr, " CvUDP:str", " CvUDP:cmd", " CvUDP:CAN", " CvUDP:TFTP", " CvUDP:KLV"};
    if (p[0] < 7 && names[p[0]]) l.add("%s", names[p[0]]);
    p += 4;
    n = n >= 4 ? n - 4 : 0;
  }
  bool printable = true;
  for (int i = 0; i < n; ++i)
    if (p[i] < 32 && p[i] != '\t' && p[i] != '\r' && p[i] != '\n') printable = false;
  if (printable) {
    l.add(" \"");
    for (int i = 0; i < n && l.left() >= 4; ++i) {
      uint8_t c = p[i];
      if (c == '\t') l.add("\\t");
      else if (c == '\n') l.add("\\n");
      else if (c == '\r') l.add("\\r");
      else l.add("%c", c);
    }
    l.add("\"");
  } else {
    for (int i = 0; i < n && l.left() >= 4; ++i) l.add(" %02X", p[i]);
  }
}
}  // namespace

void TraceHist_FormatEntry(int index, char* buf, int size, int* msgType, int* sourceId) {
  if (msgType) *msgType = 0;
  if (sourceId) *sourceId = 0;
  if (!buf || size <= 0) return;
  buf[0] = 0;
  LineBuf l{buf, size};
  if (index == -1) {
    l.add("; Time Bus ID    Rx/Tx d Len  CAN data field (hex)");
    return;
  }
  if (index == -2) {
    l.add(";-------------------------------------------------");
    return;
  }
  TraceHist_Entry e;
  if (!TraceHist_ReadEntry(index, &e)) return;
  if (msgType) *msgType = e.msgType;
  if (sourceId) *sourceId = e.sourceId;
  l.add("%04u.%03u", unsigned((e.timeStamp / 40000) % 10000), unsigned((e.timeStamp / 40) % 1000));
  const char* text = reinterpret_cast<const char*>(e.payload);
  switch (e.type & 15) {
    case TRACE_KIND_TEXT: l.add(" %.255s", text); break;
    case TRACE_KIND_ERROR: l.add(" E: %.255s", text); break;
    case TRACE_KIND_WARNING: l.add(" W: %.255s", text); break;
    case TRACE_KIND_CANFRAME: FormatFrame(l, e); break;
    case TRACE_KIND_DATAGRAM: FormatDatagram(l, e); break;
    default: l.add("Type=%04u??", unsigned(e.type % 10000)); break;
  }
}

uint32_t TraceHist_EntriesDropped() { return entriesDropped.load(std::memory_order_relaxed); }

int TraceHist_Count() {
  std::lock_guard<std::mutex> g(lock);
  return count;
}
int TraceHist_WritePos() {
  std::lock_guard<std::mutex> g(lock);
  return writePos;
}
uint32_t TraceHist_GetFilter() { return filter; }
void TraceHist_SetFilter(uint32_t f) {
  std::lock_guard<std::mutex> g(lock);
  filter = f;
}
int TraceHist_GetStopWhenFull() { return stopWhenFull; }
void TraceHist_SetStopWhenFull(int on) { stopWhenFull = on ? 1 : 0; }
namespace {
std::atomic<int> excludedLoaded{0};
}
void TraceHist_MarkExcludedLoaded() { excludedLoaded = 1; }
int TraceHist_ExcludedLoaded() { return excludedLoaded; }

int32_t TraceHist_GetExcluded(int slot) {
  if (slot < 0 || slot >= TRACEHIST_EXCLUDED) return -1;
  std::lock_guard<std::mutex> g(lock);   // written under it, from any thread
  return excluded[slot];
}
void TraceHist_SetExcluded(int slot, uint32_t id) {
  if (slot < 0 || slot >= TRACEHIST_EXCLUDED) return;
  std::lock_guard<std::mutex> g(lock);
  excluded[slot] = int32_t(NormaliseExcludedId(id));
}
