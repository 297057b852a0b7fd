// The inet library's send and recv: script values through the slot's send buffer and receive ring.
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

#include "terminal/core/log_call.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_inet.h"
#include "terminal/script/script_value_ops.h"

namespace {

// The ring size must stay a power of two, because the wrap-around is done with this mask instead
// of a division.
constexpr int kRingMask = INET_RX_RING - 1;

// Works across the wrap because the mask folds a negative difference: rxWrite 5 and rxRead 16380
// give -16375, masked to 9 bytes (four at the end, five at the start). Equal indices mean empty,
// so the ring may never be filled completely.
int Buffered(const InetSocketSlot* s) { return (s->rxWrite - s->rxRead) & kRingMask; }
uint8_t RingAt(const InetSocketSlot* s, int i) { return s->rxRing[(s->rxRead + i) & kRingMask]; }

// Bytes of a value as it is sent: -1 for a type that cannot be sent.
int SendSize(const ScriptValue& v) {
  if (v.type & (STF_PTR | STF_ARRAY)) return -1;
  switch (ScriptBaseType(v.type)) {
    case ST_INT: case ST_FLOAT: case ST_DWORD: return 4;
    case ST_BYTE: return 1;
    case ST_WORD: return 2;
    case ST_STRING: {
      // A string goes out without its terminating zero, and an empty or null text counts as 0
      // bytes.
      const char* t = ScriptVal_Text(&v);
      return t ? int(std::strlen(t)) : 0;
    }
    default: return -1;
  }
}

// Bytes a referenced variable takes from the ring (strings: at least one), -1 when it cannot receive.
int RecvSize(const ScriptValue* v) {
  if (!v || (v->type & (STF_PTR | STF_ARRAY))) return -1;
  switch (ScriptBaseType(v->type)) {
    case ST_INT: case ST_FLOAT: case ST_DWORD: return 4;
    case ST_STRING: case ST_BYTE: return 1;
    case ST_WORD: return 2;
    default: return -1;
  }
}

// The argument checks that send and recv share; the slot index, or -1 after an error was raised.
int TakeCallArgs(ScriptContext* ctx, int32_t* timeout, int* dataCount) {
  // The cells are popped from the top as count, handle, time-out; the data values stay on the
  // stack for the step functions to consume.
  if (ctx->depth < 4) {
    ScriptRaiseError(ctx, 3);
    return -1;
  }
  int32_t n = 0, h = 0;
  const int32_t depth = int32_t(ctx->depth);   // the count's own cell included
  ScriptStack_PopInt(ctx, &n);
  // The count covers the handle and the time-out as well as the data, so at least 2 is required
  // and at most 8 data values get through.
  if (n < 2 || n >= depth || n > INET_MAX_PENDING) {
    ScriptRaiseError(ctx, 26);
    return -1;
  }
  ScriptStack_PopInt(ctx, &h);
  if (h < 1 || h > INET_SLOTS) {
    ScriptRaiseError(ctx, 23);
    return -1;
  }
  ScriptStack_PopInt(ctx, timeout);
  *dataCount = n - 2;
  InetSocketSlot* s = Inet_Slot(h);
  s->pendingCount = n - 2;
  s->pendingIndex = 0;
  // Records absolute cell indices, top first: with n = 4 and a depth of 6 after the pops, pending
  // becomes 5, 4. The value nearest the top is therefore transferred first.
  for (int i = 0; i < n - 2; ++i) s->pending[i] = int32_t(ctx->depth) - 1 - i;
  return h - 1;
}

// The steps check this before touching a value, since the stack may have changed while the context
// waited.
bool IsTop(ScriptContext* ctx, int32_t cell) { return cell == int32_t(ctx->depth) - 1; }

// Clears the values a finished call did not consume, so the result lands where the arguments were.
// A recorded cell that is no longer on top is passed over, not dropped.
void DropPending(ScriptContext* ctx, InetSocketSlot* s) {
  while (s->pendingIndex < s->pendingCount) {
    if (IsTop(ctx, s->pending[s->pendingIndex])) ScriptStack_Drop(ctx);
    ++s->pendingIndex;
  }
}

}  // namespace

// Makes one attempt to hand txPos..txFill to the platform and returns the bytes taken, 0 when
// nothing is queued, or a negative SOCK_E* code. Resetting the buffer is left to Inet_SendStep.
int Inet_Transmit(ScriptContext*, int slot) {
  InetSocketSlot* s = Inet_Slot(slot + 1);
  if (!s || s->fd < 0) return SOCK_EINVALID;
  int n = s->txFill - s->txPos;
  if (n <= 0) return 0;
  ssize_t sent;
  if (s->protocol == IPPROTO_UDP) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(s->remotePort));
    // remoteAddr already holds the address in network byte order, so it is copied as is, while the
    // port needs htons.
    std::memcpy(&a.sin_addr.s_addr, s->remoteAddr, 4);
    sent = ::sendto(s->fd, s->txBuffer + s->txPos, size_t(n), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of a SIGPIPE that would
    // end the process.
    sent = ::send(s->fd, s->txBuffer + s->txPos, size_t(n), MSG_NOSIGNAL);
  }
  if (sent < 0) {
    int wsa = Inet_ErrnoToWsa(errno);
    const char* text = nullptr;
    int result = Inet_WsaErrorToSockError(wsa, &text);
    LogMessage(63, "inet.send failed : \"%s\" (%d)", text, wsa);
    // A full platform buffer is a normal state for a non-blocking socket, so it is not kept as the
    // slot's last error.
    if (result != SOCK_EWOULDBLOCK) s->lastError = result;
    return result;
  }
  // A partial send only moves the start: with 100 bytes queued and 60 taken, the next attempt
  // offers the remaining 40.
  s->txPos += int(sent);
  return int(sent);
}

void Inet_StartSend(ScriptContext* ctx) {
  int32_t timeout = 0;
  int count = 0;
  int slot = TakeCallArgs(ctx, &timeout, &count);
  if (slot < 0) return;
  InetSocketSlot* s = Inet_Slot(slot + 1);
  int64_t total = 0;
  bool bad = false;
  // All values are checked before any is copied, so a bad type never causes half a message to be
  // sent.
  for (int i = 0; i < count; ++i) {
    int size = SendSize(ScriptStack_Top(ctx, i)->value);
    if (size < 0) bad = true;
    else total += size;
  }
  if (bad) {
    ScriptStack_DropN(ctx, count);
    s->pendingCount = 0;
    ScriptRaiseError(ctx, 11);
    return;
  }
  if (total <= 0) {
    ScriptStack_DropN(ctx, count);
    s->pendingCount = 0;
    ScriptStack_PushInt(ctx, 0);
    return;
  }
  s->queued = 0;
  // Must be set before the step, which returns at once for a context that is not waiting. A call
  // that completes in this first step arms no wait.
  ctx->call.waiting = 1;
  Inet_SendStep(ctx, slot, 0);
  if (ctx->call.waiting) Inet_ArmWait(ctx, slot, 12, timeout);
}

int Inet_SendStep(ScriptContext* ctx, int slot, int timedOut) {
  InetSocketSlot* s = Inet_Slot(slot + 1);
  if (!s || !ctx->call.waiting) return 0;
  int32_t result = 0;
  // Bytes left from an earlier step or call go first, which keeps the stream in order and frees
  // the buffer.
  if (s->txFill > s->txPos) {
    int r = Inet_Transmit(ctx, slot);
    if (r < 0 && r != SOCK_EWOULDBLOCK) result = r;
  }
  if (s->txPos >= s->txFill) s->txFill = s->txPos = 0;
  while (result >= 0 && s->pendingIndex < s->pendingCount) {
    if (!IsTop(ctx, s->pending[s->pendingIndex])) {
      result = SOCK_ETHREADING;
      break;
    }
    const ScriptValue& v = ScriptStack_Top(ctx)->value;
    int size = SendSize(v);
    if (size > 0) {
      // Values are queued whole: with 2046 bytes filled, a 4-byte integer would reach 2050, so it
      // stays on the stack for a later step.
      if (s->txFill + size > INET_TX_BUFFER) break;
      uint8_t* out = s->txBuffer + s->txFill;
      if (ScriptBaseType(v.type) == ST_STRING) {
        std::memcpy(out, ScriptVal_Text(&v), size_t(size));
      } else {
        // Numbers are sent low byte first whatever the host order: 0x12345678 leaves as 78 56 34
        // 12.
        for (int i = 0; i < size; ++i) out[i] = uint8_t(v.payload >> (8 * i));
      }
      s->txFill += size;
      s->queued += size;
    }
    ScriptStack_Drop(ctx);
    ++s->pendingIndex;
  }
  // The call is complete once every value is in the buffer, not once it is transmitted; the pushed
  // result is the number of bytes queued.
  if (s->pendingIndex >= s->pendingCount) ScriptWakeUp(ctx, "InetSendDone");
  if (result >= 0 && s->txFill > s->txPos) {
    // Bytes the platform cannot take yet stay queued and leave with the next step or call.
    int r = Inet_Transmit(ctx, slot);
    if (r < 0 && r != SOCK_EWOULDBLOCK) result = r;
  }
  if (timedOut && ctx->call.waiting) {
    if (result >= 0) result = SOCK_ETIMEOUT;
    ScriptWakeUp(ctx, "InetSendTimeout");
  }
  if (!ctx->call.waiting) {
    DropPending(ctx, s);
    ScriptStack_PushInt(ctx, result < 0 ? result : s->queued);
  }
  return result;
}

// The length includes the terminator but not a zero byte: with terminator 13, "ab" CR LF gives 4,
// and "ab" followed by zero gives 2. The line feed is looked for in all buffered bytes, even
// beyond `maximum`.
int Inet_ScanLine(const InetSocketSlot* s, int maximum, uint8_t terminator) {
  int n = Buffered(s);
  if (maximum > n) maximum = n;
  for (int i = 0; i < maximum; ++i) {
    uint8_t b = RingAt(s, i);
    if (b == 0) return i;
    if (b == terminator) {
      int length = i + 1;
      if (terminator == 13 && i + 1 < n && RingAt(s, i + 1) == 10) ++length;
      return length;
    }
  }
  return 0;
}

void Inet_StartRecv(ScriptContext* ctx) {
  int32_t timeout = 0;
  int count = 0;
  int slot = TakeCallArgs(ctx, &timeout, &count);
  if (slot < 0) return;
  InetSocketSlot* s = Inet_Slot(slot + 1);
  s->received = 0;
  int64_t total = 0;
  bool bad = false;
  for (int i = 0; i < count; ++i) {
    const ScriptStackCell* cell = ScriptStack_Top(ctx, i);
    // Each argument must be a reference into stack or global memory, because the received data is
    // written through it.
    int region = (cell->value.type & STF_PTR) == STF_REF ? ScriptRt(ctx, cell->value.payload) : SMR_UNKNOWN;
    if (region != SMR_STACK && region != SMR_GLOBAL) {
      s->pendingCount = 0;
      ScriptRaiseErrorText(ctx, 11, "inet.recv expects REFERENCES");
      return;
    }
    int size = RecvSize(Script_ValueAt(cell->value.payload));
    if (size < 0) bad = true;
    else total += size;
  }
  if (bad) {
    s->pendingCount = 0;
    ScriptRaiseError(ctx, 11);
    return;
  }
  if (total <= 0) {
    ScriptStack_DropN(ctx, count);
    s->pendingCount = 0;
    ScriptStack_PushInt(ctx, 0);
    return;
  }
  ctx->call.waiting = 1;
  Inet_RecvStep(ctx, slot, 0);
  if (ctx->call.waiting) Inet_ArmWait(ctx, slot, 13, timeout);
}

// Reads once from the socket into the ring, settles the socket state, then fills the referenced
// variables from the ring for as long as complete values are there. Bytes not needed remain
// buffered for the next call.
int Inet_RecvStep(ScriptContext* ctx, int slot, int timedOut) {
  InetSocketSlot* s = Inet_Slot(slot + 1);
  if (!s || !ctx->call.waiting) return 0;
  int32_t result = 0;
  int room = INET_RX_RING - 1 - Buffered(s);
  // With a full ring the read must be skipped: a zero-length recv returns 0, which would look like
  // the peer closing the stream.
  if (s->fd >= 0 && room > 0) {
    int toEnd = INET_RX_RING - s->rxWrite;
    // One read cannot wrap: at rxWrite 16380 only 4 bytes are asked for, and a stream's remainder
    // follows in a later step.
    int want = room < toEnd ? room : toEnd;
    ssize_t n;
    if (s->protocol == IPPROTO_UDP) {
      Inet_AutoBind(s);
      n = ::recvfrom(s->fd, s->rxRing + s->rxWrite, size_t(want), 0, nullptr, nullptr);
    } else {
      n = ::recv(s->fd, s->rxRing + s->rxWrite, size_t(want), 0);
    }
    if (n < 0) {
      int wsa = Inet_ErrnoToWsa(errno);
      const char* text = nullptr;
      int mapped = Inet_WsaErrorToSockError(wsa, &text);
      if (mapped != SOCK_EWOULDBLOCK) {
        result = mapped;
        s->lastError = mapped;
        LogMessage(63, "inet.recv failed : \"%s\" (%d)", text, wsa);
        ScriptWakeUp(ctx, "InetRecvFailed");
      }
    } else if (n > 0) {
      s->rxWrite = (s->rxWrite + int(n)) & kRingMask;
    } else if (s->protocol != IPPROTO_UDP) {
      s->state = SCKS_CLOSED;   // the peer closed the connection: what is buffered is all there is
    }
  }
  if (s->fd < 0) {
    ScriptWakeUp(ctx, "InetSocketInval");
    if (s->state != SCKS_NOT_IN_USE && s->state != SCKS_CLOSING && s->state != SCKS_CLOSED) s->state = SCKS_ERROR;
    if (result >= 0) result = SOCK_EINVALID;
  } else if (s->state == SCKS_ERROR) {
    ScriptWakeUp(ctx, "InetSocketError");
    result = s->lastError < 0 ? s->lastError : SOCK_ERROR;
  } else if (s->state == SCKS_CLOSED && Buffered(s) == 0) {
    ScriptWakeUp(ctx, "InetSocketClosed");
    result = s->lastError < 0 ? s->lastError : SOCK_ECLOSED;
  }
  while (result >= 0 && Buffered(s) > 0 && s->pendingIndex < s->pendingCount) {
    if (!IsTop(ctx, s->pending[s->pendingIndex])) {
      result = SOCK_ETHREADING;
      break;
    }
    ScriptValue* v = Script_ValueAt(ScriptStack_Top(ctx)->value.payload);
    if (!v) break;
    if (ScriptBaseType(v->type) == ST_STRING) {
      // After a close no further terminator can arrive, so everything left is taken as one string.
      int length = s->state == SCKS_CLOSED ? Buffered(s) : Inet_ScanLine(s, 255, s->lineTerminator);
      if (length <= 0 && RingAt(s, 0) == 0) {
        s->rxRead = (s->rxRead + 1) & kRingMask;   // the zero that ended the last line
        continue;
      }
      if (length <= 0) break;
      // As large as the ring because a string read after a close may take all buffered bytes.
      static char line[INET_RX_RING];
      for (int i = 0; i < length; ++i) line[i] = char(RingAt(s, i));
      s->rxRead = (s->rxRead + length) & kRingMask;
      if (!ScriptVal_SetStringN(v, line, ST_STRING, s->stringOwner, length)) {
        ScriptVal_SetString(v, "", ST_STRING, s->stringOwner);
        result = SOCK_EMEMNOTAVAIL;
      } else {
        s->received += length;
      }
    } else {
      int size = RecvSize(v);
      // A number is never filled partly: three buffered bytes leave a 4-byte integer waiting.
      if (size <= 0 || Buffered(s) < size) break;
      uint32_t payload = v->payload;
      for (int i = 0; i < size; ++i) {
        // Only the bytes of the variable's size are replaced, low byte first: 01 02 stored in an
        // ST_WORD gives 0x0201 and leaves the upper payload bits alone.
        payload &= ~(0xFFu << (8 * i));
        payload |= uint32_t(RingAt(s, i)) << (8 * i);
      }
      v->payload = payload;
      s->rxRead = (s->rxRead + size) & kRingMask;
      s->received += size;
    }
    ScriptStack_Drop(ctx);
    ++s->pendingIndex;
  }
  if (s->pendingIndex >= s->pendingCount) ScriptWakeUp(ctx, "ContinueRecv");
  // Unlike send, a time-out here is not an error code: the script gets the bytes stored so far,
  // possibly 0.
  if (timedOut && ctx->call.waiting) ScriptWakeUp(ctx, "InetTimeout");
  if (!ctx->call.waiting) {
    DropPending(ctx, s);
    ScriptStack_PushInt(ctx, result < 0 ? result : s->received);
  }
  return result;
}
