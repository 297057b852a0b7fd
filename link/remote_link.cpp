/*
 * Talks to a terminal over CAN, RS-232 or UDP: raw sends, one screenshot at a time, and the
 * remote-keyboard session. RemoteLink_Begin resets the session, and repeated calls of
 * ServeRemoteKeyboard drive TransferSeq.state through request and retry and send what the view has
 * queued. Received bytes enter at RemoteControlRxByte, which reads them as command lines while the
 * state is below 5 and then hands them to the view's ring. TransferState.content is 32 while a
 * screenshot is wanted: its header sizes the buffer, its data is acknowledged piece by piece, and
 * EndScreenshot gives the earlier content back.
 */
#include "link/remote_link.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "terminal/can/can_frame.h"
#include "link/cvudp.h"
#include "terminal/serial/serial_port1.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/protocol/transfer_sequencer.h"
#include "platform/clock.h"
#include "terminal/core/log_call.h"
#include "terminal/core/terminal_start.h"

int RemoteTerminalKind = 1;
int RemoteKeyboardKind = 5;
ScreenshotRec Screenshot;
RemoteLinkRec RemoteLink;

namespace {
uint8_t rxRing[REMOTE_RX_SIZE];
std::atomic<uint32_t> rxWrite{0}, rxRead{0};
uint8_t txQueue[REMOTE_TX_SIZE];
std::atomic<uint32_t> txWrite{0}, txRead{0};
char answerLine[KLV_LINE_SIZE];
// A screenshot asked for during remote control: the content before it (16) comes back once the
// picture is in, and the terminal's header line is picked out of the bytes bound for the view.
int contentBeforeShot = -1;
// Filled up to 95 characters, so that the terminating zero still fits.
char shotLine[96];
int shotLength = 0;

int64_t NowMs() { return Plat_NowNs() / 1'000'000; }

// The largest picture that passes the range checks of the header, 4096 x 4096 at 32 bits, takes
// exactly this many bytes.
constexpr int64_t kMaxScreenshotBytes = 64LL * 1024 * 1024;
}  // namespace

// Returns 0 and drops the byte when the ring is full. One slot stays unused, because equal indices
// mean empty: at most 8191 bytes wait here.
int RemoteRx_Put(uint8_t byte) {
  uint32_t w = rxWrite.load(std::memory_order_relaxed);
  uint32_t next = (w + 1) % REMOTE_RX_SIZE;
  if (next == rxRead.load(std::memory_order_acquire)) return 0;
  rxRing[w] = byte;
  // Stored last, with release: the reader's acquire load of this index then also sees the byte
  // written above.
  rxWrite.store(next, std::memory_order_release);
  return 1;
}

int RemoteRx_Get() {
  uint32_t r = rxRead.load(std::memory_order_relaxed);
  if (r == rxWrite.load(std::memory_order_acquire)) return -1;
  int c = rxRing[r];
  rxRead.store((r + 1) % REMOTE_RX_SIZE, std::memory_order_release);
  return c;
}

int RemoteRx_Count() {
  uint32_t w = rxWrite.load(std::memory_order_acquire), r = rxRead.load(std::memory_order_relaxed);
  // REMOTE_RX_SIZE is added before the subtraction because the write index may already have
  // wrapped: w = 3 and r = 8190 give 8197 - 8190 = 7 waiting bytes.
  return int((w + REMOTE_RX_SIZE - r) % REMOTE_RX_SIZE);
}

int RemoteRx_Peek(int n) {
  if (n < 0 || n >= RemoteRx_Count()) return -1;
  return rxRing[(rxRead.load(std::memory_order_relaxed) + uint32_t(n)) % REMOTE_RX_SIZE];
}

void RemoteRx_Unget() {
  uint32_t r = rxRead.load(std::memory_order_relaxed);
  // The byte is still in its slot, so moving the index back is enough; from 0 it wraps to 8191.
  // This belongs to the reading side, which owns rxRead.
  rxRead.store((r + REMOTE_RX_SIZE - 1) % REMOTE_RX_SIZE, std::memory_order_release);
}

int RemoteTx_PutChar(uint8_t byte) {
  uint32_t w = txWrite.load(std::memory_order_relaxed);
  uint32_t next = (w + 1) % REMOTE_TX_SIZE;
  if (next == txRead.load(std::memory_order_acquire)) return 0;
  txQueue[w] = byte;
  txWrite.store(next, std::memory_order_release);
  return 1;
}

int RemoteTx_PutString(const char* text) {
  int n = 0;
  for (const char* p = text ? text : ""; *p; ++p, ++n)
    if (!RemoteTx_PutChar(uint8_t(*p))) break;
  return n;
}

int RemoteTx_Take() {
  uint32_t r = txRead.load(std::memory_order_relaxed);
  if (r == txWrite.load(std::memory_order_acquire)) return -1;
  int c = txQueue[r];
  txRead.store((r + 1) % REMOTE_TX_SIZE, std::memory_order_release);
  return c;
}

// Sets the indices of both sides, which otherwise have one writer each, so it must not run while
// either side is moving bytes.
void RemoteRings_Clear() {
  rxWrite = rxRead = 0;
  txWrite = txRead = 0;
}

int SendRawOnMedium(int medium, const uint8_t* bytes, int length) {
  if (!bytes || length < 0) return 0;
  switch (medium) {
    case MEDIUM_CAN: {
      uint32_t id = KlvProt.cmdPortTxId;
      if (!KLV_Prot_CmdPortOn() || id == 0xFFFF) return 0;
      // Cuts the bytes into frames of up to 8: 20 bytes go out as 8, 8 and 4. When a frame is
      // refused the result is 0, though the frames before it have already been sent.
      for (int i = 0; i < length; i += 8) {
        CanFrame f{};
        f.id = id;
        f.length = uint8_t(length - i < 8 ? length - i : 8);
        std::memcpy(f.data, bytes + i, f.length);
        if (!KLV_Prot_SendCanFrame(0, &f)) return 0;
      }
      return 1;
    }
    case MEDIUM_RS232: return SER_SendString(1, reinterpret_cast<const char*>(bytes), length);
    case MEDIUM_UDP: {
      CvUDP_Instance* inst = KLV_Prot_CvUdpInstance();
      return inst && CvUDP_SendBlock(inst, CVUDP_KLV_APP, bytes, length) ? 1 : 0;
    }
    default: return 0;
  }
}

int SendRawText(const char* text) {
  return SendRawOnMedium(TransferState.medium, reinterpret_cast<const uint8_t*>(text ? text : ""),
                         int(std::strlen(text ? text : "")));
}

// Builds preamble and command in one static buffer, so two threads must not call this at the same
// time.
int SendWithWakeupPreamble(int medium, const char* command) {
  static char line[KLV_LINE_SIZE + 300];
  // The seed is the low 16 bits of a 10 ms clock; setting bit 0 below makes sure that it is never
  // zero.
  uint32_t seed = uint32_t(Plat_NowNs() / 10'000'000) & 0xFFFF;
  int n = KLV_Prot_BuildPreamble(seed | 1, line, sizeof line);
  n += std::snprintf(line + n, sizeof line - size_t(n), "%s\r\n", command ? command : "");
  // snprintf returns the length the whole text would have had, so a command that was cut would
  // otherwise make the send read past the buffer.
  if (n > int(sizeof line) - 1) n = int(sizeof line) - 1;
  if (LogSwitches.canProtocols && !LogSwitches.paused) LogMessage(LOG_INFO, "<PRN-sequence> %s", command ? command : "");
  return SendRawOnMedium(medium, reinterpret_cast<const uint8_t*>(line), n);
}

int RequestScreenshot() {
  // Ready before the request leaves: the answer may be taken on the transfer thread at once.
  const int before = TransferState.content;
  // A second request during a first one finds 32 here; remembering that would lose the content to
  // return to.
  if (before != 32) contentBeforeShot = before;
  Screenshot.announced = 0;
  shotLength = 0;
  TransferState.content = 32;
  if (SendRawText("!send_screenshot!\r\n")) return 1;
  TransferState.content = before;
  return 0;
}

// Ends the wait for a picture, complete or not. The content is given back only if it is still 32,
// so a mode set in the meantime survives, and a second call changes nothing more. The buffer is
// kept for whoever shows the picture; FreeScreenshot releases it.
void EndScreenshot() {
  Screenshot.announced = 0;
  shotLength = 0;
  if (TransferState.content == 32 && contentBeforeShot >= 0) TransferState.content = contentBeforeShot;
  contentBeforeShot = -1;
}

int ScreenshotExpected() { return Screenshot.announced > 0; }

void FreeScreenshot() {
  std::free(Screenshot.buffer);
  Screenshot = ScreenshotRec{};
}

// Reads the fields w=, h= and b= in whatever order they come and skips other words. Returns 1 once
// the picture is expected and the first acknowledgement has been sent; a refused header leaves
// announced at 0, so no data is taken. Example: "!screenshot!:w=480 h=272 b=16" announces 480 *
// 272 * 2 = 261120 bytes.
int HandleScreenshotHeader(const char* line) {
  Screenshot.width = Screenshot.height = Screenshot.bits = 0;
  Screenshot.announced = 0;
  if (!line || std::strncmp(line, "!screenshot!", 12) != 0) return 0;
  const char* p = line + 12;
  if (*p == ':') ++p;
  const char* end = line + std::strlen(line);
  while (p < end && p - line < 80) {
    while (*p == ' ') ++p;
    const char* before = p;
    auto Number = [&p]() {
      char* e;
      long v = std::strtol(p, &e, 10);
      p = e;
      // Limited before the caller narrows it to int, so that a huge number cannot wrap round into
      // the accepted range.
      return v < -1 ? -1L : v > 1000000 ? 1000000L : v;
    };
    if (std::strncmp(p, "w=", 2) == 0) { p += 2; Screenshot.width = int(Number()); }
    else if (std::strncmp(p, "h=", 2) == 0) { p += 2; Screenshot.height = int(Number()); }
    else if (std::strncmp(p, "b=", 2) == 0) { p += 2; Screenshot.bits = int(Number()); }
    else while (*p && *p != ' ') ++p;
    if (p == before) break;
  }
  const ScreenshotRec& s = Screenshot;
  if (s.width < 1 || s.width > 4096 || s.height < 1 || s.height > 4096 || s.bits < 1 || s.bits > 32) return 0;
  // Whole bytes per pixel: 4 bits count as 1 byte, 24 bits as 3. The product is formed in 64 bits.
  int64_t size = int64_t(s.width) * s.height * ((s.bits + 7) / 8);
  if (size <= 0 || size > kMaxScreenshotBytes) return 0;
  // A buffer that is large enough is used again for the next picture; only a smaller one is
  // replaced.
  if (Screenshot.buffer && Screenshot.capacity < size) {
    std::free(Screenshot.buffer);
    Screenshot.buffer = nullptr;
    Screenshot.capacity = 0;
  }
  if (!Screenshot.buffer) {
    Screenshot.buffer = static_cast<uint8_t*>(std::malloc(size_t(size)));
    if (!Screenshot.buffer) return 0;
    Screenshot.capacity = size;
  }
  // Set only when the buffer holds at least this many bytes; ReceiveScreenshotBytes relies on that
  // limit.
  Screenshot.announced = size;
  Screenshot.received = 0;
  Screenshot.acks = 0;
  Screenshot.status = 1;
  Screenshot.lastMs = NowMs();
  return SendRawText("ack\r\n");
}

void ReceiveScreenshotBytes(const uint8_t* bytes, int count) {
  if (!bytes || count <= 0 || Screenshot.announced <= 0) return;
  bool due = false;
  Screenshot.lastMs = NowMs();
  if (Screenshot.buffer && Screenshot.capacity >= Screenshot.announced) {
    int64_t before = Screenshot.received;
    for (int i = 0; i < count && Screenshot.received < Screenshot.announced; ++i)
      Screenshot.buffer[Screenshot.received++] = bytes[i];
    Screenshot.status |= 2;
    // Every 128 bytes (16 CAN frames) the terminal waits for an acknowledgement.
    if (before / 128 != Screenshot.received / 128) due = true;
  }
  if (Screenshot.received >= Screenshot.announced) {
    // Clears announced, so bytes after the picture are ignored. The last acknowledgement is sent
    // even if the size is no multiple of 128.
    EndScreenshot();
    Screenshot.status |= 4;
    due = true;
  }
  if (due) {
    ++Screenshot.acks;
    SendRawText("ack\r\n");
  }
}

void ServeScreenshot() {
  if (Screenshot.announced <= 0 || NowMs() - Screenshot.lastMs < 1000) return;
  // Restarts the second, so the repeats are at least 1000 ms apart rather than one per poll.
  Screenshot.lastMs = NowMs();
  SendRawText("ack\r\n");
}

// Reads an answer such as "!remote_keyboard!:VT100,ORV", which sets the terminal kind to 2 and the
// keyboard kind to 5. A word it does not know leaves the earlier kind in place and the answer
// still counts. The two output parameters are only emptied.
int HandleRemoteKeyboardAnswer(const char* line, char* out, int* outLength) {
  if (out) out[0] = 0;
  if (outLength) *outLength = 0;
  if (!line) return 0;
  if (RemoteLink_State() < 6) LogMessage(LOG_INFO, "Remote Control Setup: rcvd \"%s\" . ", line);
  if (std::strncmp(line, "!remote_keyboard!:", 18) != 0) return 0;
  const char* p = line + 18;
  auto Item = [&p](const char* word) {
    while (*p == ' ') ++p;
    size_t n = std::strlen(word);
    if (std::strncmp(p, word, n) != 0) return false;
    p += n;
    return true;
  };
  if (Item("VT52")) RemoteTerminalKind = 1;
  else if (Item("VT100")) RemoteTerminalKind = 2;
  else if (Item("ASCII")) RemoteTerminalKind = 3;
  else if (Item("ANSI")) RemoteTerminalKind = 4;
  if (Item(",ORV")) RemoteKeyboardKind = 5;
  else if (Item(",VT52")) RemoteKeyboardKind = 1;
  else if (Item(",VT100")) RemoteKeyboardKind = 2;
  int& state = TransferSeq.state;
  // State 1 counts too: an answer that comes after the 5 s timeout has put the state back is still
  // accepted.
  if (TransferState.content == 16 && state >= 1 && state <= 3) state = 4;
  return 1;
}

namespace {
// While a screenshot's header is awaited during remote control, a line that begins with '!' is held
// back from the view; "!screenshot!..." is the header, any other line goes on to the view (without
// its CR). True when the byte was taken here.
bool TakeScreenshotHeaderByte(uint8_t byte) {
  // Only a '!' at the start begins holding back; once it is stored, shotLength keeps the rest of
  // the line here.
  if (shotLength == 0 && byte != '!') return false;
  if (byte == '\r') return true;   // the line ends with CR LF
  if (byte == '\n') {
    shotLine[shotLength] = 0;
    const bool header = std::strncmp(shotLine, "!screenshot!", 12) == 0;
    if (!header)
      for (int i = 0; i < shotLength; ++i) RemoteRx_Put(uint8_t(shotLine[i]));
    shotLength = 0;
    if (header) HandleScreenshotHeader(shotLine);
    // False for another line lets the caller put the LF into the ring behind the characters just
    // released.
    return header;
  }
  shotLine[shotLength++] = char(byte);
  if (shotLength == int(sizeof shotLine) - 1) {   // no header: too long
    for (int i = 0; i < shotLength; ++i) RemoteRx_Put(uint8_t(shotLine[i]));
    shotLength = 0;
  }
  return true;
}
}  // namespace

int RemoteControlRxByte(int medium, uint8_t byte, uint8_t* out) {
  (void)medium;
  if (out) *out = 0;
  if (TransferState.content == 16) RemoteLink.lastRxMs = NowMs();
  if (RemoteLink_State() < 5) {
    int before = KlvProt.pending.load();
    RxCmdLineChar(0, byte);
    // A pending value that changed to non-zero means this byte completed a line; it is copied
    // before pending is cleared for the next one.
    if (KlvProt.pending.load() != before && KlvProt.pending.load()) {
      std::snprintf(answerLine, sizeof answerLine, "%s", KlvProt.line1);
      KlvProt.pending = 0;
      HandleRemoteKeyboardAnswer(answerLine, nullptr, nullptr);
    }
    return 0;
  }
  // Once a header has been accepted ScreenshotExpected is true, and nothing is held back here any
  // more.
  if (TransferState.content == 32 && !ScreenshotExpected() && TakeScreenshotHeaderByte(byte)) return 0;
  RemoteRx_Put(byte);
  return 0;
}

// Gives 0 without a session, whatever the shared sequencer state says.
int RemoteLink_State() { return RemoteLink.active ? TransferSeq.state : 0; }

void RemoteLink_Begin() {
  RemoteLink.active = 1;
  RemoteLink.unansweredShown = 0;
  RemoteLink.lastRequestMs = NowMs();
  RemoteRings_Clear();
  TransferSeq.state = 0;
}

void RemoteLink_End() { RemoteLink.active = 0; }

namespace {
// Over CAN and RS-232 the request carries the wake-up preamble that a sleeping command port takes.
// A terminal's UDP command port takes lines only once a "!connect!" opened it (and reads no
// preamble): there the request follows a "!connect!" of its own.
int RequestRemoteKeyboard(int medium) {
  if (medium != MEDIUM_UDP) return SendWithWakeupPreamble(medium, "!remote_keyboard!");
  return SendRawText("!connect!\r\n") && SendRawText("!remote_keyboard!\r\n");
}
}  // namespace

// One polling step: takes received RS-232 bytes, advances the request, then sends queued view
// bytes. From state 4 on, the request part does nothing.
void ServeRemoteKeyboard() {
  int medium = TransferState.medium;
  if (medium == MEDIUM_RS232) {
    uint8_t c;
    // The limit keeps steady input from holding up the steps below.
    for (int i = 0; i < 101 && SER_GetRxChar(&c); ++i) {
      uint8_t out = 0;
      RemoteControlRxByte(medium, c, &out);
      if (out) {
        SER_SendChar(out);
        break;
      }
    }
  }
  int& state = TransferSeq.state;
  int64_t now = NowMs();
  if (state == 0) {
    RemoteLink.lastRequestMs = now;
    state = 1;
  } else if (state == 1) {
    // The first request leaves 3 s after the start. Without an answer the state falls back after 5
    // s more, so requests repeat about every 8 s; a send that fails is tried again after 3 s.
    if (now - RemoteLink.lastRequestMs >= 3000) {
      RemoteLink.lastRequestMs = now;
      if (RequestRemoteKeyboard(medium)) state = 2;
    }
  } else if (state == 2 || state == 3) {
    if (now - RemoteLink.lastRequestMs >= 5000) {
      RemoteLink.lastRequestMs = now;
      state = 1;
      // The request is repeated until the user stops; the first one without an answer says so.
      if (!RemoteLink.unansweredShown) {
        RemoteLink.unansweredShown = 1;
        LogMessage(LOG_WARNING, "Remote Control Setup: No response from %s ! Trying again.", TransferMediumName(medium));
        Seq_ShowProgress(1, Seq_InUserLanguage("No response from %s !"), TransferMediumName(medium));
      }
    }
  }
  // Without a command port the queue is left alone, so its bytes wait. Otherwise each call sends
  // at most one frame of 8 bytes.
  if (medium == MEDIUM_CAN && KlvProt.cmdPortTxId != 0xFFFF) {
    CanFrame f{};
    f.id = KlvProt.cmdPortTxId;
    int c;
    while (f.length < 8 && (c = RemoteTx_Take()) >= 0) f.data[f.length++] = uint8_t(c);
    if (f.length) KLV_Prot_SendCanFrame(0, &f);
  } else if (medium == MEDIUM_RS232) {
    // Free space is tested before a byte is taken, since a taken byte cannot be put back into this
    // queue.
    int c;
    while (SER_GetTxFree() > 0 && (c = RemoteTx_Take()) >= 0) SER_SendChar(uint8_t(c));
  } else if (medium == MEDIUM_UDP) {
    uint8_t block[256];
    int n = 0, c;
    while (n < int(sizeof block) && (c = RemoteTx_Take()) >= 0) block[n++] = uint8_t(c);
    if (n) SendRawOnMedium(medium, block, n);
  }
}
