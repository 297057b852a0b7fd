/*
 * Counts received frames per identifier word in a fixed table of monitors, keeps one captured
 * frame in each, and evaluates the crx expression that reads and writes them. CalcCrx builds the
 * identifier word and claims a slot on first use; the claim rebuilds the receive table, through
 * which decoding passes the slot's index to CrxOnFrame. A capture stays until the expression sets
 * unread to 0. CrxInit must run first, since a zeroed slot counts as taken.
 */
#include "terminal/can/can_rx_monitors.h"

#include <cstring>

#include "terminal/can/can_signals.h"
#include "terminal/host/sim_host.h"
#include "terminal/core/expr_sum.h"
#include "terminal/core/intp_text.h"
#include "terminal/core/log_call.h"
#include "terminal/script/calc_arg.h"

namespace {
CrxSlot slots[CRX_SLOTS];
constexpr uint32_t kFree = 0xFFFFFFFFu;
}  // namespace

void CrxInit() {
  std::memset(slots, 0, sizeof slots);
  for (CrxSlot& s : slots) s.id = kFree;
}

int CrxFindSlot(uint32_t idWord) {
  if (idWord == kFree) return -1;
  for (int i = 0; i < CRX_SLOTS; ++i)
    if (slots[i].id == idWord) return i;
  return -1;
}

int CrxFindOrAllocSlot(uint32_t idWord) {
  if (idWord == kFree) return -1;
  int i = CrxFindSlot(idWord);
  if (i >= 0) return i;
  for (i = 0; i < CRX_SLOTS; ++i) {
    if (slots[i].id != kFree) continue;
    std::memset(&slots[i], 0, sizeof slots[i]);
    slots[i].id = idWord;
    // Runs after the id is stored, because the rebuild looks the monitor up with CrxFindSlot;
    // otherwise the table would not lead frames to the new slot.
    CanSig_BuildRxIdTable();
    return i;
  }
  return -1;
}

CrxSlot* CrxGetSlot(int i) { return i >= 0 && i < CRX_SLOTS ? &slots[i] : nullptr; }

void CrxOnFrame(int i, uint32_t idWord, uint32_t timeStamp, int length, const uint8_t* data) {
  CrxSlot* s = CrxGetSlot(i);
  // A table entry for any bus also matches frames of other buses; comparing the whole word keeps
  // those out of the count.
  if (!s || s->id != idWord) return;
  ++s->count;
  if (s->unread) return;
  s->unread = 1;
  if (length < 0) length = 0;
  // The length can exceed what data holds: a 12-byte frame gives 12 with its first 8 bytes.
  s->length = uint8_t(length > 64 ? 64 : length);
  s->timeStamp = int32_t(timeStamp);
  std::memset(s->data, 0, sizeof s->data);
  if (data) std::memcpy(s->data, data, size_t(length < 8 ? length : 8));
}

// crx[digit](id[.s|.x])[.member[[index]]] [= value]
int32_t CalcCrx(int flags) {
  int bus = 0;
  if (*IntpCursor >= '0' && *IntpCursor <= '9') {
    int digit = *IntpCursor++ - '0';
    // Digits 0 and 1 both mean bus index 0, 2 to 4 mean 1 to 3, and 5 starts over at 0.
    bus = digit == 0 ? 0 : (digit - 1) % 4;
  }
  if (!INTP_AcceptChar('(')) {
    INTP_ReportError(63, "Missing left parenthesis after \"crx\".");
    return 0;
  }
  // Integer reading: a point after the number starts the frame-format suffix, not a fraction.
  int32_t id = CalcSum(4);
  if ((CalcSumType & INTP_TYPE_MASK) != 1) {
    INTP_ReportError(63, "crx() : missing CAN-ID .");
    INTP_SetError(15);
    return 0;
  }
  // Bit 29 of the number already selects the extended format, and the suffix can override it: id
  // 0x123 with digit 2 and .x becomes 0x60000123.
  uint32_t word = (uint32_t(id) & 0x3FFFFFFFu) | (uint32_t(bus) << 30);
  if (IntpCursor[0] == '.' && (IntpCursor[1] == 's' || IntpCursor[1] == 'x') && !INTP_IsAlnum(uint8_t(IntpCursor[2]))) {
    if (IntpCursor[1] == 's') word &= ~0x20000000u;
    else word |= 0x20000000u;
    IntpCursor += 2;
  }
  INTP_SkipRightParen();

  enum Member { kUnread, kCount, kLength, kTime, kByte, kWord, kDword } member = kUnread;
  if (INTP_AcceptText(".cnt")) member = kCount;
  else if (INTP_AcceptText(".len")) member = kLength;
  else if (INTP_AcceptText(".tim")) member = kTime;
  else if (INTP_AcceptText(".dw")) member = kDword;
  else if (INTP_AcceptText(".w")) member = kWord;
  else if (INTP_AcceptText(".b")) member = kByte;
  int32_t index = 0;
  if (member >= kByte && INTP_AcceptChar('[')) {
    index = CalcSum(0);
    if (index < 0) index = 0;
    INTP_AcceptChar(']');
  }
  bool assign = (flags & 0x40) != 0;
  int32_t value = 0;
  if (assign) {
    if (!INTP_SkipAssign()) return 0;
    value = CalcSum(0);
  }
  // Inspecting a line (the editors) must not take a monitor.
  bool inspect = IntpEvalMode == INTP_MODE_INSPECT || IntpNoSideEffects;
  int m = inspect ? CrxFindSlot(word) : CrxFindOrAllocSlot(word);
  CrxSlot* s = CrxGetSlot(m);
  IntpResultType = 1;
  if (!s) return 0;
  const int limit = member == kByte ? 8 : member == kWord ? 4 : member == kDword ? 2 : 1;
  // The limits cover the same 8 bytes, so .w goes up to [3], bytes 6 and 7. Beyond them a read
  // gives 0 and a write is dropped.
  if (index >= limit) return 0;
  const int width = member == kByte ? 1 : member == kWord ? 2 : 4;
  uint8_t* bytes = s->data + index * width;
  if (assign) {
    switch (member) {
      case kUnread: s->unread = value != 0; break;
      case kCount: s->count = value; break;
      case kLength: s->length = uint8_t(value); break;
      case kTime: s->timeStamp = value; break;
      default:
        // Low byte first whatever the host's order: 0x1234 in .w[0] is stored as 0x34, 0x12.
        for (int k = 0; k < width; ++k) bytes[k] = uint8_t(uint32_t(value) >> (8 * k));
        break;
    }
    return value;
  }
  switch (member) {
    case kUnread: return s->unread;
    case kCount: return s->count;
    case kLength: return s->length;
    case kTime: return s->timeStamp;
    default: {
      uint32_t v = 0;
      for (int k = 0; k < width; ++k) v |= uint32_t(bytes[k]) << (8 * k);
      return int32_t(v);
    }
  }
}
