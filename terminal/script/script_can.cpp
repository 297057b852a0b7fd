#include "terminal/script/script_can.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "terminal/can/can_frame.h"
#include "terminal/host/can_simulator_feed.h"
#include "terminal/can/terminal_can_driver.h"
#include "terminal/host/can_controller.h"
#include "terminal/can/can_signal_bits.h"
#include "terminal/can/can_signals.h"
#include "terminal/protocol/prot_can_settings.h"
#include "terminal/protocol/terminal_protocol.h"
#include "terminal/core/log_call.h"
#include "terminal/core/script_events.h"
#include "terminal/core/terminal_start.h"
#include "terminal/core/tick_timer.h"
#include "terminal/script/script_context.h"
#include "terminal/script/script_cop.h"
#include "terminal/script/script_host.h"
#include "terminal/script/script_symbols.h"
#include "terminal/script/script_vm.h"
#include "terminal/script/script_waits.h"
#include "terminal/system/can_logger.h"

namespace {

constexpr uint32_t kFree = 0xFFFFFFFFu, kIdBits = 0x3FFFFFFFu;
constexpr uint32_t kMsgRef = STF_REF | ST_CANMSG, kMsgRawPtr = STF_RAWPTR | ST_CANMSG;
constexpr uint32_t kRxMsg = SCRIPT_RT_CANMSG, kTxMsg = SCRIPT_RT_CANMSG + 20, kHandlerMsg = SCRIPT_RT_CANMSG + 40;
constexpr int ERR_INDEX = 17, ERR_FAILED = 20, ERR_POINTER = 22, ERR_INCOMPATIBLE = 27, ERR_STRING = 39,
              ERR_STACK_EMPTY = 49, ERR_READ_ONLY = 91, ERR_SUBTOKEN = 103, ERR_CODE = 102;
constexpr int kMaxWarnings = 10, kStackLimit = 192;

struct IdEntry {
  uint32_t id;        // kFree when unused
  uint32_t handler;   // code offset + 1, 0 none
  uint8_t bus;        // 0..3, 255 any
};
struct Filter {
  uint32_t filter, mask, handler;
};
struct LinResponse {
  tCANmsg msg;
  uint8_t pending;
  uint32_t takenAt;
};

IdEntry ids[SCRIPT_CAN_IDS];
int idCount;
Filter filters[SCRIPT_CAN_FILTERS];
tCANmsg fifo[SCRIPT_CAN_FIFO];
int fifoHead, fifoTail;
uint32_t fifoDropped;   // frames the full FIFO dropped since it last took one
uint32_t framesLost;    // every frame for the script that was dropped, since the program started
uint32_t framesCut;     // CAN FD frames longer than the script's 8-byte message since one came whole
int handlerRunning;
int warnings;
LinResponse linResponses[SCRIPT_LIN_RESPONSES];
std::mutex linLock;   // the LIN node takes the responses on the serial port's thread
bool tablesReady;

void EnsureTables() {
  if (tablesReady) return;
  tablesReady = true;
  ScriptCanReset();
}

tCANmsg* MsgAt(uint32_t address) { return static_cast<tCANmsg*>(ScriptSpace_Span(address, sizeof(tCANmsg))); }

void Warn(const char* text) {
  if (warnings >= kMaxWarnings) return;
  ++warnings;
  LogMessage(LOG_WARNING, "%s", text);
}

const ScriptSymbol* SymbolOfHandle(ScriptContext* ctx, uint32_t handle) {
  return handle ? ScriptFindProcByAddr(ctx, int32_t(handle - 1)) : nullptr;
}

bool IsCanHandler(const ScriptSymbol* s) {
  return s && (s->type & SSF_FUNC) == SSF_FUNC && s->paramCount == 1 && (s->paramTypes[0] & 0xFFC7FFFFu) == kMsgRef;
}

// The handler cell on top of the stack, checked and dropped: the handle (0 none), or -1 after error 27.
int64_t PopHandler(ScriptContext* ctx) {
  int bad = 0;
  const ScriptSymbol* s = ScriptHandlerOfCell(ctx, ScriptStack_Top(ctx), &bad);
  if (bad || (s && !IsCanHandler(s))) {
    ScriptRaiseError(ctx, ERR_INCOMPATIBLE);
    return -1;
  }
  ScriptStack_Drop(ctx);
  return s ? int64_t(uint32_t(s->location) + 1) : 0;
}

// The frame's marks in the bits of `len` above its length: remote frame, CAN FD, bit-rate switch and
// error state, so that a script tells a CAN FD frame from a classic one of the same length.
uint32_t FrameMarks(const CanFrame& f) {
  const bool fd = (f.flags & CANFRAME_FLAG_FD) || f.length > 8;   // more than 8 bytes are CAN FD only
  return ((f.remote || (f.flags & CANFRAME_FLAG_REMOTE)) ? CANMSG_LEN_RTR : 0) | (fd ? CANMSG_LEN_FDF : 0) |
         ((f.flags & CANFRAME_FLAG_BRS) ? CANMSG_LEN_BRS : 0) | ((f.flags & CANFRAME_FLAG_ERROR) ? CANMSG_LEN_ESI : 0);
}

void FrameToMessage(const CanFrame& f, tCANmsg* m) {
  std::memset(m, 0, sizeof *m);
  int length = f.length > 8 ? 8 : f.length;
  m->id = f.id;
  m->tim = f.timeStamp;
  m->len = uint32_t(length) | FrameMarks(f);
  std::memcpy(m->b, f.data, size_t(length));
}

void MessageToFrame(const tCANmsg& m, CanFrame* f) {
  std::memset(f, 0, sizeof *f);
  f->id = m.id;
  if (m.id & 0x1FFFF800u) f->id |= CANMSG_ID_EXTENDED;
  f->timeStamp = m.tim;
  f->remote = (m.len & CANMSG_LEN_RTR) ? 1 : 0;
  int length = int(m.len & 0xFF);
  f->length = uint8_t(length > 8 ? 8 : length);
  f->flags = uint8_t(((m.len & CANMSG_LEN_RTR) ? CANFRAME_FLAG_REMOTE : 0) | ((m.len & CANMSG_LEN_FDF) ? CANFRAME_FLAG_FD : 0) |
                     ((m.len & CANMSG_LEN_BRS) ? CANFRAME_FLAG_BRS : 0) | ((m.len & CANMSG_LEN_ESI) ? CANFRAME_FLAG_ERROR : 0));
  if (f->id & CANMSG_ID_EXTENDED) f->flags |= CANFRAME_FLAG_EXTENDED;
  std::memcpy(f->data, m.b, f->length);
}

// A full FIFO drops the new frame: counted for sys.lost and told once at the start of the run of
// drops, and with their number when the FIFO takes a frame again.
bool FifoPut(const tCANmsg& m) {
  int next = (fifoHead + 1) % SCRIPT_CAN_FIFO;
  if (next == fifoTail) {
    ++framesLost;
    if (fifoDropped++ == 0)
      LogMessage(LOG_WARNING, "The script's CAN receive queue is full (%d frames): further frames are dropped",
                 SCRIPT_CAN_FIFO - 1);
    return false;
  }
  if (fifoDropped) {
    LogMessage(LOG_WARNING, "%u CAN frames were dropped because the script's CAN receive queue was full",
               unsigned(fifoDropped));
    fifoDropped = 0;
  }
  fifo[fifoHead] = m;
  fifoHead = next;
  return true;
}

// Offers the frame to one handler; 1 when it consumed the frame.
int Offer(uint32_t handle, const CanFrame& frame, bool* queue) {
  tCANmsg* m = MsgAt(kHandlerMsg);
  FrameToMessage(frame, m);
  if (!handle) {
    *queue = true;
    return 0;
  }
  ScriptContext* ctx = Script_Context();
  const ScriptSymbol* s = SymbolOfHandle(ctx, handle);
  if (s && CANRxHandler(s, kHandlerMsg)) return 1;
  *queue = true;
  return 0;
}

int PushMessageArg(ScriptContext* ctx, const ScriptSymbol*, void* user) {
  uint32_t address = *static_cast<uint32_t*>(user);
  return ScriptStack_PushRawPointer(ctx, ST_CANMSG, address, OWNER_UNKNOWN) == 0;
}

// Reads the code byte after the opcode; -1 after error 102 when it is missing.
int CodeByte(ScriptContext* ctx) {
  if (!ScriptVm_HasOperand(ctx, 1)) {
    ScriptRaiseError(ctx, ERR_CODE);
    return -1;
  }
  int code = *ScriptVm_Operand(ctx);
  ++ctx->codePtr;
  return code;
}

void RunAddId(ScriptContext* ctx) {
  EnsureTables();
  if (ctx->depth < 3) {
    ScriptRaiseError(ctx, ERR_STACK_EMPTY);
    return;
  }
  int64_t handler = PopHandler(ctx);
  if (handler < 0) return;
  int32_t id = 0, bus = 0;
  ScriptStack_PopInt(ctx, &id);
  ScriptStack_PopInt(ctx, &bus);
  uint8_t busByte = bus < 0 ? uint8_t(uint32_t(id) >> 30) : uint8_t(bus);
  for (int i = 0; i < SCRIPT_CAN_IDS; ++i) {
    IdEntry& e = ids[i];
    if (e.id != kFree && ((e.id ^ uint32_t(id)) & kIdBits) == 0 && e.bus == busByte && e.handler == uint32_t(handler))
      return;
  }
  for (int i = 0; i < SCRIPT_CAN_IDS; ++i) {
    IdEntry& e = ids[i];
    if (e.id != kFree) continue;
    e.id = uint32_t(id);
    e.bus = busByte;
    e.handler = uint32_t(handler);
    if (idCount < i + 1) idCount = i + 1;
    CanLogRebuildIdTable();   // the logger lets the script's identifiers through
    return;
  }
  ScriptRaiseError(ctx, ERR_FAILED);
}

void RunReceive(ScriptContext* ctx) {
  EnsureTables();
  if (!handlerRunning && ctx->call.callerCode != 1 && ProtState.pendingProtTicks > 0 && ScriptHasRoomForCanPoll(ctx))
    KLV_Prot_HandleCanRx(10);
  const ScriptStackCell* cell = ScriptStack_Top(ctx);
  if (!cell) {
    ScriptRaiseError(ctx, ERR_STACK_EMPTY);
    return;
  }
  uint32_t target = ScriptCanMsgOfCell(ctx, cell);
  if (!target) target = kRxMsg;
  int got = 0;
  if (fifoHead != fifoTail) {
    if (tCANmsg* m = MsgAt(target)) *m = fifo[fifoTail];
    fifoTail = (fifoTail + 1) % SCRIPT_CAN_FIFO;
    got = 1;
  }
  ScriptStack_Drop(ctx);
  ScriptStack_PushInt(ctx, got);
}

void RunFifoUsage(ScriptContext* ctx) {
  EnsureTables();
  ScriptStack_PushInt(ctx, ScriptCanFifoUsage());
}

void RunTransmit(ScriptContext* ctx) {
  if (ctx->depth < 2) {
    ScriptRaiseError(ctx, ERR_STACK_EMPTY);
    return;
  }
  ScriptStack_Drop(ctx);   // the flags
  const ScriptStackCell* cell = ScriptStack_Top(ctx);
  uint32_t address = ScriptCanMsgOfCell(ctx, cell);
  if (!address) {
    if (ScriptBaseType(cell->value.type) == ST_INT && cell->value.payload == 0) {
      address = kTxMsg;
    } else {
      ScriptRaiseError(ctx, ERR_POINTER);
      return;
    }
  }
  tCANmsg* m = MsgAt(address);
  // -1 is the identifier of no message (cCanInvalidID): sent, its bits would make the extended
  // identifier 1FFFFFFF on the fourth bus.
  if (m->id == 0xFFFFFFFFu) {
    ScriptRaiseErrorText(ctx, 13, "CAN message without identifier (-1)");
    return;
  }
  CanFrame frame;
  MessageToFrame(*m, &frame);
  m->len |= CANMSG_LEN_TX;
  m->tim = ScriptNow();
  ScriptStack_Drop(ctx);
  int bus = int(frame.id >> 30);
  CanDrv_SendFrame(bus, &frame);
  CanSim_QueueSeenFrame(bus, &frame, 2);
}

// Pops the member's indices (top first) into idx; false after error 49.
bool PopIndices(ScriptContext* ctx, int count, int32_t* idx) {
  for (int i = count - 1; i >= 0; --i) {
    if (!ScriptStack_Top(ctx)) {
      ScriptRaiseError(ctx, ERR_STACK_EMPTY);
      return false;
    }
    ScriptStack_PopInt(ctx, &idx[i]);
  }
  return true;
}

uint32_t ReadLe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint32_t ReadBe(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}
void WriteLe(uint8_t* p, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}
void WriteBe(uint8_t* p, int n, uint32_t v) {
  for (int i = 0; i < n; ++i) p[n - 1 - i] = uint8_t(v >> (8 * i));
}

void RunMember(ScriptContext* ctx, uint32_t address) {
  int code = CodeByte(ctx);
  if (code < 0) return;
  bool write = code & SCRIPT_SUBTOKEN_WRITE;
  int sub = code & 0x7F;
  tCANmsg* m = MsgAt(address);
  int indexCount = sub == 10 ? 2 : sub >= 4 ? 1 : 0;
  if (sub < 1 || sub > 13) {
    ScriptRaiseError(ctx, ERR_SUBTOKEN);
    return;
  }
  int32_t idx[2] = {0, 0};
  if (!PopIndices(ctx, indexCount, idx)) return;
  int32_t value = 0;
  uint64_t wide = 0;   // the value for bit fields wider than 32 bits
  double real = 0;     // the value for the float members
  if (write) {
    if (!ScriptStack_Top(ctx)) {
      ScriptRaiseError(ctx, ERR_STACK_EMPTY);
      return;
    }
    const ScriptStackCell* top = ScriptStack_Top(ctx);
    real = ScriptVal_AsDouble(&top->value);
    // A double carries the 64 raw bits that a read of more than 32 bits gave.
    if (ScriptBaseType(top->value.type) == ST_DOUBLE) {
      double d = ScriptVal_AsDouble(&top->value);
      std::memcpy(&wide, &d, sizeof wide);
    } else {
      wide = uint64_t(int64_t(ScriptVal_AsInt(&top->value)));
    }
    const uint32_t topType = ScriptBaseType(top->value.type);
    const bool isReal = topType == ST_DOUBLE || topType == ST_FLOAT;
    ScriptStack_PopInt(ctx, &value);
    // A whole number that 32 bits hold, as signed or as unsigned, goes in as its 32 bits instead of
    // being clamped to the int's signed range (4294967295 is FF FF FF FF in a doubleword).
    if (isReal && real >= -2147483648.0 && real < 4294967296.0 && sub != 12 && sub != 13)
      value = int32_t(uint32_t(int64_t(real)));
  }
  // Byte offset and width of the indexed members; an access must end inside the 8 data bytes.
  int width = 0, at = idx[0];
  switch (sub) {
    case 4: width = 1; break;
    case 5: case 6: case 8: width = 2; break;
    case 7: case 9: width = 4; break;
    case 11: case 12: width = 4; at = idx[0] * 4; break;
    case 13: width = 8; at = idx[0] * 8; break;
    default: break;
  }
  if (width && (idx[0] < 0 || at + width > 8)) {
    ScriptRaiseError(ctx, ERR_INDEX);
    return;
  }
  // Only the byte members address the data through `at` (a bit field's first index is a bit position).
  uint8_t* data = m->b + (width ? at : 0);
  switch (sub) {
    case 1: if (write) m->id = uint32_t(value); else ScriptStack_PushInt(ctx, int32_t(m->id)); return;
    case 2: if (write) m->len = uint32_t(value); else ScriptStack_PushInt(ctx, int32_t(m->len)); return;
    case 3: if (write) m->tim = uint32_t(value); else ScriptStack_PushInt(ctx, int32_t(m->tim)); return;
    case 4: if (write) data[0] = uint8_t(value); else ScriptStack_PushInt(ctx, data[0]); return;
    case 5: case 6:
      if (write) WriteLe(data, 2, uint32_t(value));
      else ScriptStack_PushInt(ctx, sub == 5 ? int32_t(int16_t(ReadLe(data, 2))) : int32_t(ReadLe(data, 2)));
      return;
    case 7: case 11:
      if (write) WriteLe(data, 4, uint32_t(value));
      else ScriptStack_PushInt(ctx, int32_t(ReadLe(data, 4)));
      return;
    case 12: {
      // f32[i]: the i-th float of the data field, low byte first.
      float f = float(real);
      uint32_t bits;
      if (write) {
        std::memcpy(&bits, &f, 4);
        WriteLe(data, 4, bits);
      } else {
        bits = ReadLe(data, 4);
        std::memcpy(&f, &bits, 4);
        ScriptStack_PushFloatValue(ctx, f);
      }
      return;
    }
    case 13: {
      // f64[i]: the i-th double of the data field, low byte first.
      uint64_t bits = 0;
      if (write) {
        std::memcpy(&bits, &real, 8);
        WriteLe(data, 4, uint32_t(bits));
        WriteLe(data + 4, 4, uint32_t(bits >> 32));
      } else {
        bits = uint64_t(ReadLe(data, 4)) | (uint64_t(ReadLe(data + 4, 4)) << 32);
        double d;
        std::memcpy(&d, &bits, 8);
        ScriptStack_PushDouble(ctx, d);
      }
      return;
    }
    case 8:
      if (write) WriteBe(data, 2, uint32_t(value));
      else ScriptStack_PushInt(ctx, int32_t(int16_t(ReadBe(data, 2))));
      return;
    case 9:
      if (write) WriteBe(data, 4, uint32_t(value));
      else ScriptStack_PushInt(ctx, int32_t(ReadBe(data, 4)));
      return;
    case 10: {
      int32_t pos = idx[0], n = idx[1];
      if (pos < 0 || pos > 511 || n < 1 || n > 64) {
        ScriptRaiseError(ctx, ERR_INDEX);
        return;
      }
      // Positions past the 8 data bytes read 0 and are not written.
      if (write) {
        uint64_t raw = n > 32 ? wide : uint64_t(uint32_t(value));
        if (pos < 64) CanSigInsertRaw(m->b, 8, 'U', n, pos, 'I', raw);
        return;
      }
      uint64_t raw = 0;
      if (pos < 64 && !CanSigExtractRaw(m->b, 8, 'U', 'I', &raw, n, pos)) raw = 0;
      if (n > 32) {
        double d;
        std::memcpy(&d, &raw, sizeof d);
        ScriptStack_PushDouble(ctx, d);
      } else {
        ScriptStack_PushInt(ctx, int32_t(uint32_t(raw)));
      }
      return;
    }
    default: return;
  }
}

void RunRxMember(ScriptContext* ctx) { RunMember(ctx, kRxMsg); }
void RunTxMember(ScriptContext* ctx) { RunMember(ctx, kTxMsg); }

uint32_t MessageArg(ScriptContext* ctx, const ScriptStackCell* cell) {
  uint32_t a = ScriptCanMsgOfCell(ctx, cell);
  if (!a) ScriptRaiseError(ctx, ERR_POINTER);
  return a;
}

void RunAddFilter(ScriptContext* ctx) {
  EnsureTables();
  if (ctx->depth < 3) {
    ScriptRaiseError(ctx, ERR_STACK_EMPTY);
    return;
  }
  int64_t handler = PopHandler(ctx);
  if (handler < 0) return;
  int32_t mask = 0, filter = 0;
  ScriptStack_PopInt(ctx, &mask);
  ScriptStack_PopInt(ctx, &filter);
  int slot = 3;   // all taken: the last is overwritten
  for (int i = 0; i < 3; ++i)
    if (filters[i].filter == kFree) {
      slot = i;
      break;
    }
  filters[slot] = {uint32_t(filter) & uint32_t(mask), uint32_t(mask), uint32_t(handler)};
  CanLogRebuildIdTable();
}

void RunParseString(ScriptContext* ctx) {
  if (ctx->depth < 3) {
    ScriptRaiseError(ctx, ERR_STACK_EMPTY);
    return;
  }
  int32_t format = ScriptVal_AsInt(&ScriptStack_Top(ctx, 0)->value);
  if (format == 0) format = ctx->canStringFormat;
  const ScriptStackCell* text = ScriptStack_Top(ctx, 2);
  if ((text->value.type & ~STF_ENCODING) != ST_STRING) {
    ScriptRaiseError(ctx, ERR_STRING);
    return;
  }
  uint32_t address = MessageArg(ctx, ScriptStack_Top(ctx, 1));
  if (!address) return;
  int32_t result = 0;
  if (const char* s = ScriptVal_Text(&text->value)) {
    const char* cursor = s;
    tCANmsg m{};
    if (CanMsgFromText(&cursor, &m, format)) {
      *MsgAt(address) = m;
      result = int32_t(cursor - s);
    } else {
      ScriptReportNonFatal(5, "Failed to parse string (CAN)");
    }
  }
  ScriptStack_DropN(ctx, 3);
  ScriptStack_PushInt(ctx, result);
}

void RunCanGroup(ScriptContext* ctx) {
  int code = CodeByte(ctx);
  if (code < 0) return;
  bool write = code & SCRIPT_SUBTOKEN_WRITE;
  int sub = code & 0x7F;
  KLV_Prot_CanSettingsRec& settings = KLV_Prot_CanSettings();
  auto needOne = [&]() {
    if (ScriptStack_Top(ctx)) return true;
    ScriptRaiseError(ctx, ERR_STACK_EMPTY);
    return false;
  };
  auto readOnly = [&]() {
    if (!write) return false;
    ScriptRaiseError(ctx, ERR_READ_ONLY);
    return true;
  };
  switch (sub) {
    case 0:
      RunAddFilter(ctx);
      if (!Script_ExecState() || Script_ExecState()->resultCode == 0) ScriptStack_PushInt(ctx, 0);
      return;
    case 1: case 2: {
      if (readOnly() || !needOne()) return;
      int32_t bus = 0;
      ScriptStack_PopInt(ctx, &bus);
      int32_t count = 0;
      if (bus >= 1 && bus <= 4)
        count = sub == 1 ? int32_t(UCAN_RxCount + CanReplay_PlayedPerChannel[bus - 1]) : int32_t(UCAN_TxCount);
      ScriptStack_PushInt(ctx, count);
      return;
    }
    case 5: case 6: case 7: case 8:
      if (readOnly() || !needOne()) return;
      ScriptStack_Drop(ctx);
      ScriptStack_PushInt(ctx, 0);
      return;
    case 3: {
      if (!write) {
        ScriptStack_PushInt(ctx, CanSig_TxEnable ? 1 : 0);
        return;
      }
      if (!needOne()) return;
      int32_t v = 0;
      ScriptStack_PopInt(ctx, &v);
      CanSig_TxEnable = v != 0;
      return;
    }
    case 4: {
      if (!write) {
        ScriptStack_PushInt(ctx, int32_t(settings.rxTimeout100ms) * 100);
        return;
      }
      if (!needOne()) return;
      int32_t v = 0;
      ScriptStack_PopInt(ctx, &v);
      ScriptClampInt(&v, 0, 65000);
      KLV_Prot_SetCanRxTimeout(uint16_t((v + 99) / 100));
      return;
    }
    case 9:
      RunParseString(ctx);
      return;
    case 10:
      if (ctx->depth < 2) {
        ScriptRaiseError(ctx, ERR_STACK_EMPTY);
        return;
      }
      ScriptStack_DropN(ctx, 2);
      return;
    case 11: case 19: {
      if (!needOne()) return;
      uint32_t address = MessageArg(ctx, ScriptStack_Top(ctx));
      if (!address) return;
      tCANmsg m = *MsgAt(address);
      ScriptStack_Drop(ctx);
      if (sub == 19) {
        std::lock_guard<std::mutex> guard(linLock);
        LinResponse& r = linResponses[m.id & 0x3F];
        r.msg = m;
        r.pending = (m.len & 0xFF) ? 1 : 0;
        ScriptStack_PushInt(ctx, m.len != 0 ? 1 : 0);
        return;
      }
      CanFrame frame;
      MessageToFrame(m, &frame);
      frame.id = m.id;   // the identifier as the signals were mapped onto it
      ScriptStack_PushInt(ctx, CanSig_DecodeNow(&frame));
      return;
    }
    case 12: {
      if (ctx->depth < 2) {
        ScriptRaiseError(ctx, ERR_STACK_EMPTY);
        return;
      }
      uint32_t address = MessageArg(ctx, ScriptStack_Top(ctx));
      if (!address) return;
      int32_t id = ScriptVal_AsInt(&ScriptStack_Top(ctx, 1)->value);
      CanFrame frame{};
      int ok = CanSig_BuildTxFrame(uint32_t(id), &frame);
      tCANmsg* m = MsgAt(address);
      if (ok) {
        FrameToMessage(frame, m);
        m->id = uint32_t(id);
      }
      ScriptStack_DropN(ctx, 2);
      ScriptStack_PushInt(ctx, ok);
      return;
    }
    case 13: {
      const ScriptStackCell* cell = ScriptStack_Top(ctx);
      if (!cell || (cell->value.type & ~STF_ENCODING) != ST_STRING) {
        ScriptRaiseError(ctx, 3);
        return;
      }
      char name[64];
      const char* text = ScriptVal_Text(&cell->value);
      std::snprintf(name, sizeof name, "%s", text ? text : "");
      ScriptStack_Drop(ctx);
      ScriptStack_PushInt(ctx, name[0] ? CanSig_FindVarCanIdByName(name) : -1);
      return;
    }
    case 14: {
      if (ctx->depth < 2) {
        ScriptRaiseError(ctx, ERR_STACK_EMPTY);
        return;
      }
      int32_t n = 0, id = 0;   // the first argument is on top
      ScriptStack_PopInt(ctx, &id);
      ScriptStack_PopInt(ctx, &n);
      char name[64] = "";
      if (!CanSig_GetSignalName(uint32_t(id), n, name, int(sizeof name))) name[0] = 0;
      ScriptStack_PushString(ctx, name, ScriptEncodingTypeBits(2));
      return;
    }
    case 15: case 16: case 17: case 18: {
      int32_t* field = sub == 15 ? &ctx->canStringFormat : sub == 16 ? &ctx->canTimeOffset
                     : sub == 17 ? &settings.testId : &settings.testAction;
      if (!write) {
        ScriptStack_PushInt(ctx, *field);
        return;
      }
      if (!needOne()) return;
      ScriptStack_PopInt(ctx, field);
      return;
    }
    default:
      ScriptRaiseError(ctx, ERR_SUBTOKEN);
      return;
  }
}

}  // namespace

int ScriptCanFifoUsage() { return (fifoHead - fifoTail + SCRIPT_CAN_FIFO) % SCRIPT_CAN_FIFO; }
uint32_t ScriptCanFramesLost() { return framesLost; }

namespace {
// Frames for a handler that arrive while the script stands at a breakpoint or in a step wait here,
// in their order, until the script runs on; the ones that do not fit are counted and told.
CanFrame heldFrames[SCRIPT_CAN_HELD_FRAMES];
int heldFirst, heldCount;
uint32_t heldDropped;

bool NoRegistration() {
  return idCount == 0 && filters[0].filter == kFree && filters[1].filter == kFree && filters[2].filter == kFree &&
         filters[3].filter == kFree;
}

bool HasHandlerFor(const CanFrame& frame) {
  const uint8_t bus = uint8_t(frame.id >> 30);
  for (int i = 0; i < SCRIPT_CAN_IDS; ++i) {
    const IdEntry e = ids[i];
    if (e.id == kFree) break;
    if (e.handler && ((e.id ^ frame.id) & kIdBits) == 0 && (e.bus == bus || e.bus == 255)) return true;
  }
  for (int i = 0; i < SCRIPT_CAN_FILTERS; ++i) {
    const Filter f = filters[i];
    if (f.handler && !(f.filter == kFree && f.mask == kFree) && (frame.id & f.mask) == f.filter) return true;
  }
  return false;
}

void HoldFrame(const CanFrame& frame) {
  if (heldCount == SCRIPT_CAN_HELD_FRAMES) {
    ++framesLost;
    if (heldDropped++ == 0)
      LogMessage(LOG_WARNING, "The script stands at a breakpoint: %d CAN frames wait for its handlers, further ones are dropped",
                 SCRIPT_CAN_HELD_FRAMES);
    return;
  }
  heldFrames[(heldFirst + heldCount++) % SCRIPT_CAN_HELD_FRAMES] = frame;
}

// The script's message holds 8 data bytes: a longer (CAN FD) frame reaches it cut, which the log
// tells for the first such frame of the script's run; all of them are counted.
// Frames cut to the script's message: the first of a run is named, and the run's number is told when
// a frame for the script comes whole again or the script stops.
void TellCut() {
  if (framesCut)
    LogMessage(LOG_WARNING, "%u CAN FD frame%s for the script had more data bytes than its CAN message holds (8): "
               "the bytes after the 8th were not kept", unsigned(framesCut), framesCut == 1 ? "" : "s");
  framesCut = 0;
}

void NoteCut(const CanFrame& frame, bool* noted) {
  if (*noted) return;
  *noted = true;
  if (frame.length <= 8) {
    TellCut();
    return;
  }
  if (framesCut++ == 0)
    LogMessage(LOG_WARNING,
               "CAN frame 0x%X has %d data bytes, the script's CAN message holds 8: the bytes after the 8th are not kept",
               unsigned(frame.id & CANID_MASK), int(frame.length));
}

int Deliver(const CanFrame& frame) {
  const uint8_t bus = uint8_t(frame.id >> 30);
  bool queue = false, noted = false;
  for (int i = 0; i < SCRIPT_CAN_IDS; ++i) {
    const IdEntry e = ids[i];
    if (e.id == kFree) break;
    if (((e.id ^ frame.id) & kIdBits) != 0 || (e.bus != bus && e.bus != 255)) continue;
    NoteCut(frame, &noted);
    if (Offer(e.handler, frame, &queue)) return 1;
  }
  for (int i = 0; i < SCRIPT_CAN_FILTERS; ++i) {
    const Filter f = filters[i];
    if (f.filter == kFree && f.mask == kFree) continue;
    if ((frame.id & f.mask) != f.filter) continue;
    NoteCut(frame, &noted);
    if (Offer(f.handler, frame, &queue)) return 1;
  }
  if (queue) {
    tCANmsg m;
    FrameToMessage(frame, &m);
    FifoPut(m);
  }
  return 0;
}
}  // namespace

int ScriptCanStandsStill() {
  ScriptContext* ctx = Script_Context();
  return ctx && ctx->compiled && ctx->call.initDone && (ctx->breakFlag || Script_PendingStep() >= 0) ? 1 : 0;
}

int ScriptCanRxDispatch(const CanFrame& frame) {
  EnsureTables();
  if (NoRegistration()) return 0;
  // Held frames go first: a new one waits behind them. The rest of the terminal (signals, PDOs, the
  // display) sees a held frame at once, as it would see one that the handler does not take.
  if ((heldCount > 0 || ScriptCanStandsStill()) && HasHandlerFor(frame)) {
    HoldFrame(frame);
    return 0;
  }
  return Deliver(frame);
}

void ScriptCanServeHeldFrames() {
  if (heldCount == 0 && heldDropped == 0) return;
  ScriptContext* ctx = Script_Context();
  if (RunMode != 1 || !ctx || !ctx->running || ScriptCanStandsStill()) return;
  if (heldDropped) {
    LogMessage(LOG_WARNING, "%u CAN frames for the script's handlers were dropped while it stood at a breakpoint",
               unsigned(heldDropped));
    heldDropped = 0;
  }
  // A pass hands over a bounded number, so that a long queue does not hold the terminal's pass.
  for (int n = 0; n < 256 && heldCount > 0; ++n) {
    if (!ctx->running || ScriptCanStandsStill() || ScriptCanBusy()) return;
    const CanFrame frame = heldFrames[heldFirst];
    heldFirst = (heldFirst + 1) % SCRIPT_CAN_HELD_FRAMES;
    --heldCount;
    Deliver(frame);
  }
}

int ScriptCanBusy() {
  ScriptContext* ctx = Script_Context();
  if (!ctx || !ctx->running) return 0;
  return ctx->call.handlerMarker > 0 || ctx->call.completionCallback != 0 || ctx->depth >= uint32_t(kStackLimit) ||
                 handlerRunning
             ? 1
             : 0;
}

int CANRxHandler(const ScriptSymbol* handler, uint32_t messageAddress) {
  ScriptContext* ctx = Script_Context();
  if (RunMode != 1 || !ctx || !ctx->compiled || !ctx->call.initDone) return 0;
  ScriptHandleLateReturn(ctx);
  if (ScriptCanBusy()) {
    Warn("Can't process CAN message: Script is TOO BUSY");
    return 0;
  }
  if (!handler || handler->paramCount != 1 || (handler->type & SSF_FUNC) != SSF_FUNC || !ctx->running) return 0;
  if (Script_ErrorStands(ctx)) return 0;
  uint32_t entry = uint32_t(handler->location);
  if (entry >= ctx->codeSize || ScriptSpaceArena[ctx->codeStart + entry] != 0x74) return 0;
  if (ctx->depth + 100 >= SCRIPT_STACK_CELLS) {
    Warn("Can't process CAN message: Script context switch failed");
    return 0;
  }
  handlerRunning = 1;
  HandlerCallSpec spec{};
  spec.kind = SEK_CAN_RECEIVE;
  spec.callerCode = 14;
  spec.wakeReason = "CANRxHandler";
  spec.name = handler->name;
  spec.timeoutFormat = "CAN-Handler timed out : %s";
  spec.completion = SCRIPT_COMPLETION_CAN;
  spec.completionArg = messageAddress;
  int returned = 0;
  int result = ScriptCallHandler(ctx, handler, spec, 1, PushMessageArg, &messageAddress, &returned);
  handlerRunning = 0;
  return returned ? result : 0;
}

void ScriptCanReset() {
  tablesReady = true;
  std::memset(fifo, 0, sizeof fifo);
  fifoHead = fifoTail = 0;
  if (fifoDropped)
    LogMessage(LOG_WARNING, "%u CAN frames were dropped because the script's CAN receive queue was full",
               unsigned(fifoDropped));
  fifoDropped = 0;
  heldFirst = heldCount = 0;
  heldDropped = 0;
  TellCut();
  for (IdEntry& e : ids) e = {kFree, 0, 0};
  for (Filter& f : filters) f = {kFree, kFree, 0};
  idCount = 0;
  if (void* p = ScriptSpace_Span(kRxMsg, 40)) std::memset(p, 0, 40);
  handlerRunning = 0;
  std::lock_guard<std::mutex> guard(linLock);
  std::memset(linResponses, 0, sizeof linResponses);
}

void ScriptCanResetWarnings() { warnings = 0; }

uint32_t ScriptCanMsgOfCell(ScriptContext* ctx, const ScriptStackCell* cell) {
  if (!cell) return 0;
  uint32_t type = cell->value.type & ~STF_ENCODING;
  uint32_t address = 0;
  if (type == kMsgRef || type == STF_REF) {   // a reference names its target's type, or only the value does
    const ScriptValue* v = Script_ValueAt(cell->value.payload);
    if (v && (v->type & ~STF_ENCODING) == ST_CANMSG) address = v->payload;
  } else if (type == ST_CANMSG || type == kMsgRawPtr) {
    address = cell->value.payload;
  }
  if (!address || ScriptRt(ctx, address) == SMR_UNKNOWN || !MsgAt(address)) return 0;
  return address;
}

int ScriptLinGetResponse(int linId, int* length, uint8_t data[8]) {
  std::lock_guard<std::mutex> guard(linLock);
  LinResponse& r = linResponses[linId & 0x3F];
  if (!r.pending) return 0;
  int n = int(r.msg.len & 0xFF);
  if (length) *length = n > 8 ? 8 : n;
  if (data) std::memcpy(data, r.msg.b, 8);
  r.pending = 0;
  r.takenAt = ScriptNow();
  return 1;
}

void ScriptCan_Register(ScriptRunHandler t[256]) {
  t[0xD1] = RunAddId;
  t[0xD2] = RunReceive;
  t[0xD3] = RunFifoUsage;
  t[0xD4] = RunRxMember;
  t[0xD5] = RunTransmit;
  t[0xD6] = RunTxMember;
  t[0xDF] = RunCanGroup;
  t[0xE5] = Cop_Run;
}
